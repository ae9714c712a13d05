#include <algorithm>
#include <climits>
#include <string_view>

#include "panelsim/scenario/scenario_file_parts.h"
#include "panelsim/triggers/duration_text.h"

namespace panelsim::scenario::file_parts {
namespace {

Step read_step(const TomlReader& r, const std::filesystem::path& base, const toml::node& node) {
  const toml::table& t = r.table(node, "[[case.step]]");
  Step step;
  step.pos = pos(node);
  // A check step holds `expect` (the keys of [case.expect]), `runs` (runs per macro) or both.
  const std::vector<std::string_view> actions = {"write", "advance_ms", "run", "peer", "expect", "runs"};
  const toml::node* action = nullptr;
  for (const std::string_view key : actions) {
    const toml::node* n = t.get(key);
    if (n == nullptr) continue;
    const bool check_beside_check = action != nullptr && (key == "runs") && t.contains("expect");
    if (action != nullptr && !check_beside_check) {
      r.fail(*n, "a step does one thing: write, advance_ms, run, peer, or check (expect, runs)");
    }
    if (action == nullptr) action = n;
  }
  if (action == nullptr) {
    r.only_keys(t, "[[case.step]]", actions);
    r.fail(node, "a step needs one of 'write', 'advance_ms', 'run', 'peer', 'expect' and 'runs'");
  }
  if (t.contains("write")) {
    r.only_keys(t, "a write step", {"write"});
    step.kind = StepKind::kWrite;
    step.writes = register_list(r, *action, "step.write");
  } else if (t.contains("advance_ms")) {
    r.only_keys(t, "an advance step", {"advance_ms"});
    step.kind = StepKind::kAdvance;
    step.advance_ms = r.integer(*action, "step.advance_ms", 0, triggers::kLongestDurationMs);
  } else if (t.contains("run")) {
    r.only_keys(t, "a run step", {"run", "arg"});
    step.kind = StepKind::kRun;
    step.macro = r.string(*action, "step.run");
    if (const toml::node* arg = t.get("arg")) step.arg = static_cast<int16_t>(r.integer(*arg, "step.arg", -32768, 32767));
  } else if (t.contains("peer")) {
    r.only_keys(t, "a peer step", {"peer"});
    step.kind = StepKind::kPeer;
    step.peer = read_peer_set(r, *action);
  } else {
    r.only_keys(t, "a check step", {"expect", "runs"});
    step.kind = StepKind::kExpect;
    if (const toml::node* expect = t.get("expect")) {
      const toml::table& e = r.table(*expect, "step.expect");
      if (const toml::node* outcome = e.get("outcome")) {
        r.fail(*outcome, "a step does not expect an outcome: [case.expect] outcome says how the case ends");
      }
      for (const char* key : {"modbus_writes", "modbus_map"}) {
        if (const toml::node* modbus = e.get(key)) {
          r.fail(*modbus, std::string("a step does not expect ") + key +
                              ": [case.expect] checks what the Modbus devices received when the case ends");
        }
      }
      step.expect = read_expect(r, base, e);
    }
    if (const toml::node* runs = t.get("runs")) {
      for (const auto& [macro, count] : r.table(*runs, "step.runs")) {
        const std::string name(macro.str());
        step.runs.push_back(RunCountExpect{
            name, static_cast<uint64_t>(r.integer(count, "step.runs." + name, 0, INT32_MAX)), pos(count)});
      }
    }
  }
  return step;
}

}  // namespace

std::vector<Step> read_steps(const TomlReader& r, const std::filesystem::path& base, const toml::node& node) {
  std::vector<Step> steps;
  for (const toml::node& item : r.array(node, "step")) steps.push_back(read_step(r, base, item));
  if (steps.empty()) r.fail(node, "a case of steps needs at least one step");
  return steps;
}

RunSpec steps_run_spec(const std::vector<Step>& steps, bool virtual_time, const SourcePos& case_pos) {
  RunSpec run;
  run.pos = case_pos;
  for (const Step& step : steps) run.waited_ms += virtual_time ? 0 : step.advance_ms;
  run.runs = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(steps.size()) + 1, 1000000));
  return run;
}

}  // namespace panelsim::scenario::file_parts
