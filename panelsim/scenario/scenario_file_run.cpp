/*
 * Turns a case's `run` table into a RunSpec, refusing unknown keys and leaving a field at its
 * RunSpec default when its optional key is absent.
 */
#include "panelsim/scenario/scenario_file_parts.h"

#include "panelsim/project/run_limits.h"

namespace panelsim::scenario::file_parts {

RunSpec read_run(const TomlReader& r, const toml::node& node) {
  const toml::table& t = r.table(node, "run");
  r.only_keys(t, "run", {"macro", "runs", "arg", "timeout_ms"});
  RunSpec run;
  run.pos = pos(node);
  run.macro = r.string(r.required(t, node, "macro", "run", "the name of the macro in the project"), "run.macro");
  if (const toml::node* n = t.get("runs")) run.runs = static_cast<int>(r.integer(*n, "run.runs", 1, 1000000));
  // The bounds are those of int16_t, so the cast cannot change the value: 32768 is refused, not
  // wrapped to -32768.
  if (const toml::node* n = t.get("arg")) run.arg = static_cast<int16_t>(r.integer(*n, "run.arg", -32768, 32767));
  if (const toml::node* n = t.get("timeout_ms")) {
    run.timeout_ms = r.integer(*n, "run.timeout_ms", 1, kMaxRunTimeoutSeconds * 1000);
    run.timeout_pos = pos(*n);
  }
  return run;
}

}  // namespace panelsim::scenario::file_parts
