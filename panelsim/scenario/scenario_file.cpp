#include "panelsim/scenario/scenario_file.h"

#include <optional>
#include <set>
#include <string_view>
#include <vector>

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


Scenario empty_scenario(const std::filesystem::path& file) {
  Scenario scenario;
  scenario.file = file;
  scenario.suite = suite_name(file);
  return scenario;
}

toml::table parse_toml(const TomlReader& r, std::string_view text, const std::filesystem::path& file) {
  try {
    return toml::parse(text, file.string());
  } catch (const toml::parse_error& error) {
    r.fail(error.source(), parse_error_text(error.description()));
  }
}

// The cases of a parsed file, or of a part of it (the first part holds the project).
void read_root(const TomlReader& r, toml::table& root, bool first, Scenario* scenario, std::set<std::string>* names) {
  const std::filesystem::path base =
      scenario->file.has_parent_path() ? scenario->file.parent_path() : std::filesystem::path(".");
  if (first) {
    r.only_keys(root, "the scenario file", {"project", "case"});
    const toml::node& project =
        r.required(root, root, "project", "the scenario file", "the project file it tests");
    scenario->project = base / r.string(project, "project");
  }
  toml::node* cases = root.get("case");
  if (cases == nullptr) r.fail(root, "the scenario file has no [[case]]");
  r.array(*cases, "case");
  for (toml::node& node : *cases->as_array()) {
    r.table(node, "[[case]]");
    toml::table& t = *node.as_table();
    r.only_keys(t, "[[case]]", {"name", "given", "peer", "run", "step", "expect", "table"});
    if (t.get("table") == nullptr) {
      scenario->cases.push_back(read_case(r, base, node, TableRow{}, names));
      continue;
    }
    file_parts::CaseTable table(r, t);
    for (size_t i = 0; i < table.rows(); ++i) {
      const TableRow row = table.fill(i);
      try {
        scenario->cases.push_back(read_case(r, base, node, row, names));
      } catch (const ScenarioError& error) {
        throw ScenarioError(error.what() + row.note());
      }
    }
  }
}

// A stretch of the file that starts at a "[[case]]" header (the first at the file's start), and
// the number of lines before it.
struct TextPart {
  size_t begin = 0;
  size_t end = 0;
  size_t lines_before = 0;
};

// Parsed at once, a large suite's TOML tree weighs more than its cases: the file is read in parts
// of this many cases, each tree let go once its cases are read.
constexpr size_t kCasesPerPart = 256;

// "[[case]]" alone on its line (spaces allowed), not "[[case.step]]".
bool is_case_header(std::string_view line) {
  auto skip_blanks = [&] {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  };
  auto take = [&](std::string_view word) {
    skip_blanks();
    if (line.substr(0, word.size()) != word) return false;
    line.remove_prefix(word.size());
    return true;
  };
  return take("[[") && take("case") && take("]]");
}

// The parts of `text`, cut before every kCasesPerPart-th header line. A line inside a multi-line
// string may look like a header: the part it ends then does not parse, and the file is read whole.
std::vector<TextPart> case_parts(const std::string& text) {
  std::vector<TextPart> parts{{0, text.size(), 0}};
  size_t headers = 0, line = 0;
  for (size_t at = 0; at < text.size(); ++line) {
    const size_t end = std::min(text.find('\n', at), text.size());
    if (is_case_header(std::string_view(text).substr(at, end - at)) && headers++ > 0 && headers % kCasesPerPart == 1) {
      parts.back().end = at;
      parts.push_back({at, text.size(), line});
    }
    at = end + 1;
  }
  return parts;
}

// The file read part by part; none when a part does not parse alone or holds more than cases
// (what only the whole file can judge).
std::optional<Scenario> read_in_parts(const TomlReader& r, const std::string& text, const std::filesystem::path& file,
                                      const std::vector<TextPart>& parts) {
  Scenario scenario = empty_scenario(file);
  std::set<std::string> names;
  std::string part_text;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Lines before the part kept as empty lines: every position stays the file's.
    part_text.assign(parts[i].lines_before, '\n');
    part_text.append(text, parts[i].begin, parts[i].end - parts[i].begin);
    toml::table root;
    try {
      root = toml::parse(part_text, file.string());
    } catch (const toml::parse_error&) {
      return std::nullopt;
    }
    if (i > 0 && (root.size() != 1 || !root.contains("case"))) return std::nullopt;
    read_root(r, root, i == 0, &scenario, &names);
  }
  return scenario;
}

}  // namespace

Scenario parse_scenario(const std::string& text, const std::filesystem::path& file) {
  const TomlReader r(file.string(), &raise_scenario_error);
  // The parser recurses once a part of a dotted key: refuse what would exhaust the stack first.
  if (const auto refusal = refusal_before_parsing(text, "the scenario file", kMaxScenarioFileBytes, kMaxKeyParts)) {
    if (!refusal->at) r.fail_file(refusal->message);
    toml::source_region where;
    where.begin = {static_cast<toml::source_index>(refusal->at->line),
                   static_cast<toml::source_index>(refusal->at->column)};
    r.fail(where, refusal->message);
  }
  const std::vector<TextPart> parts = case_parts(text);
  if (parts.size() > 1) {
    if (std::optional<Scenario> scenario = read_in_parts(r, text, file, parts)) return std::move(*scenario);
  }
  // One part, or parts that do not read alone: the whole file at once, whose mistakes are then
  // reported as its parser sees them.
  Scenario scenario = empty_scenario(file);
  std::set<std::string> names;
  toml::table root = parse_toml(r, text, file);
  read_root(r, root, true, &scenario, &names);
  return scenario;
}

Scenario load_scenario(const std::filesystem::path& file) {
  const TextRead read = read_bounded_text(file, "scenario file", kMaxScenarioFileBytes);
  if (!read.problem.empty()) throw ScenarioError(read.problem);
  return parse_scenario(read.text, file);
}

}  // namespace panelsim::scenario
