/*
 * Turns the text of a scenario file into a Scenario, or throws ScenarioError at the first mistake.
 * load_scenario reads the file under a size bound and hands the text to parse_scenario, which
 * checks the limits on the text, parses the TOML and then builds the cases one at a time in file
 * order. A case with a table is read once per row from the same node, filled anew for each row.
 * read_case leaves the parts of a case to the file_parts readers, and one set of names, shared by
 * all cases, keeps the names unique across the file.
 */
#include "panelsim/scenario/scenario_file.h"

#include <set>

#include <toml++/toml.h>

#include "panelsim/text/input_excerpt.h"
#include "panelsim/project/project_limits.h"
#include "panelsim/project/toml_guard.h"
#include "panelsim/project/toml_reader.h"
#include "panelsim/scenario/scenario_file_parts.h"

namespace panelsim::scenario {
namespace {

using file_parts::pos;

[[noreturn]] void raise_scenario_error(const std::string& message) { throw ScenarioError(message); }

// Tries the longer suffix first, since ".toml" also ends "pump.scenarios.toml" and would leave
// "pump.scenarios" instead of "pump". A name that is nothing but ".toml" is kept, so the suite
// never gets an empty name from the cut.
std::string suite_name(const std::filesystem::path& file) {
  std::string name = file.filename().string();
  for (const char* suffix : {".scenarios.toml", ".toml"}) {
    const std::string s = suffix;
    if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
      return name.substr(0, name.size() - s.size());
    }
  }
  return name;
}

// One case as `node` holds it; a row's case (row.number > 0) is named after its row.
Case read_case(const TomlReader& r, const std::filesystem::path& base, const toml::node& node, const TableRow& row,
               std::set<std::string>* names) {
  const toml::table& t = *node.as_table();
  Case c;
  c.pos = pos(node);
  c.row = row;
  const toml::node* name = &r.required(t, node, "name", "a case");
  c.name = r.string(*name, "name");
  if (c.name.empty()) r.fail(*name, "a case's name must not be empty");
  // Added before the insert, so that rows sharing one name still differ: "fill" becomes "fill [row
  // 1]" and "fill [row 2]". The check for an empty name has to come earlier, as this suffix would
  // hide it.
  if (row.number > 0) c.name += " [row " + std::to_string(row.number) + "]";
  if (!names->insert(c.name).second) r.fail(*name, "another case is named " + input_excerpt(c.name) + " already");
  if (const toml::node* n = t.get("given")) c.given = file_parts::read_given(r, r.table(*n, "given"));
  if (const toml::node* n = t.get("peer")) {
    for (const toml::node& item : r.array(*n, "peer")) {
      if (file_parts::is_modbus_peer(r, item)) {
        c.modbus_peers.push_back(file_parts::read_modbus_peer(r, item));
      } else {
        c.peers.push_back(file_parts::read_peer(r, item));
      }
    }
  }
  if (const toml::node* steps = t.get("step")) {
    if (t.contains("run")) r.fail(*t.get("run"), "a case has either 'run' or steps ([[case.step]]), not both");
    c.steps = file_parts::read_steps(r, base, *steps);
    // Needs c.given read already, because its virtual_time goes into the run made for the steps.
    c.run = file_parts::steps_run_spec(c.steps, c.given.virtual_time, pos(node));
  } else {
    c.run = file_parts::read_run(r, r.required(t, node, "run", "case " + input_excerpt(c.name),
                                              "the macro to run, or steps ([[case.step]])"));
  }
  if (const toml::node* n = t.get("expect")) {
    const toml::table& expect = r.table(*n, "expect");
    c.expect = file_parts::read_expect(r, base, expect);
    for (const auto& [key, value] : expect) {
      // Keeps the first value met in the table's own iteration order. A table that holds just
      // 'outcome' leaves first_check unset.
      if (key.str() != "outcome" && !c.expect.first_check) c.expect.first_check = pos(value);
    }
    if (c.expect.result && c.expect.outcome != Outcome::kReturns) {
      r.fail(*expect.get("result"), "a case whose run " +
                                        std::string(c.expect.outcome == Outcome::kCrashes ? "crashes" : "times out") +
                                        " has no result to expect");
    }
  }
  // Comes last because it matches the devices named in c.expect against c.modbus_peers, and fills
  // in the names left out.
  file_parts::resolve_modbus_devices(r, &c);
  return c;
}

}  // namespace

Scenario parse_scenario(const std::string& text, const std::filesystem::path& file) {
  const TomlReader r(file.string(), &raise_scenario_error);
  // The parser recurses once a part of a dotted key: refuse what would exhaust the stack first.
  if (const auto refusal = refusal_before_parsing(text, "the scenario file", kMaxScenarioFileBytes, kMaxKeyParts)) {
    // A refusal without a place concerns the file as a whole. One with a place becomes a region,
    // so that the message carries its line and column.
    if (!refusal->at) r.fail_file(refusal->message);
    toml::source_region where;
    where.begin = {static_cast<toml::source_index>(refusal->at->line),
                   static_cast<toml::source_index>(refusal->at->column)};
    r.fail(where, refusal->message);
  }
  toml::table root;
  try {
    root = toml::parse(text, file.string());
  } catch (const toml::parse_error& error) {
    r.fail(error.source(), parse_error_text(error.description()));
  }
  Scenario scenario;
  scenario.file = file;
  scenario.suite = suite_name(file);
  const std::filesystem::path base = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  r.only_keys(root, "the scenario file", {"project", "case"});
  const toml::node& project =
      r.required(root, root, "project", "the scenario file", "the project file it tests");
  // A relative project path starts at the scenario file's folder, not at the current one; an
  // absolute path replaces base under the '/' operator.
  scenario.project = base / r.string(project, "project");
  toml::node* cases = root.get("case");
  if (cases == nullptr) r.fail(root, "the scenario file has no [[case]]");
  std::set<std::string> names;
  // Called for its check alone: past it, as_array() is not null. r.table in the loop does the same
  // for as_table().
  r.array(*cases, "case");
  for (toml::node& node : *cases->as_array()) {
    r.table(node, "[[case]]");
    toml::table& t = *node.as_table();
    r.only_keys(t, "[[case]]", {"name", "given", "peer", "run", "step", "expect", "table"});
    if (t.get("table") == nullptr) {
      scenario.cases.push_back(read_case(r, base, node, TableRow{}, &names));
      continue;
    }
    file_parts::CaseTable table(r, t);
    for (size_t i = 0; i < table.rows(); ++i) {
      // Has to come before read_case, which sees the row only through node and row.
      const TableRow row = table.fill(i);
      try {
        scenario.cases.push_back(read_case(r, base, node, row, &names));
      } catch (const ScenarioError& error) {
        // The note goes at the end, so the message still starts with its file, line and column.
        throw ScenarioError(error.what() + row.note());
      }
    }
  }
  return scenario;
}

Scenario load_scenario(const std::filesystem::path& file) {
  const TextRead read = read_bounded_text(file, "scenario file", kMaxScenarioFileBytes);
  if (!read.problem.empty()) throw ScenarioError(read.problem);
  return parse_scenario(read.text, file);
}

}  // namespace panelsim::scenario
