#include "panelsim/scenario/scenario_file.h"

#include <cstdio>
#include <set>
#include <sstream>

#include <toml++/toml.h>

#include "panelsim/core/command_code.h"
#include "panelsim/core/input_excerpt.h"
#include "panelsim/core/known_keys.h"
#include "panelsim/core/project_limits.h"
#include "panelsim/core/register_set.h"
#include "panelsim/core/toml_guard.h"

namespace panelsim::scenario {
namespace {

class Reader {
 public:
  explicit Reader(std::string file) : file_(std::move(file)) {}

  SourcePos pos(const toml::node& node) const {
    return SourcePos{file_, static_cast<int>(node.source().begin.line),
                     static_cast<int>(node.source().begin.column)};
  }
  [[noreturn]] void fail(const toml::source_region& where, const std::string& message) const {
    throw ScenarioError(file_ + ":" + std::to_string(where.begin.line) + ":" +
                        std::to_string(where.begin.column) + ": " + message);
  }
  [[noreturn]] void fail(const toml::node& node, const std::string& message) const {
    fail(node.source(), message);
  }
  [[noreturn]] void fail_file(const std::string& message) const { throw ScenarioError(file_ + ": " + message); }

  // A typo must never hide an expectation.
  void only_keys(const toml::table& table, const std::string& where,
                 const std::vector<std::string_view>& known) const {
    if (const auto unknown = find_unknown_key(table, where, known)) {
      fail(*unknown->at, unknown->message);
    }
  }

  const toml::table& table(const toml::node& node, const std::string& what) const {
    if (!node.is_table()) fail(node, what + " must be a table");
    return *node.as_table();
  }
  const toml::array& array(const toml::node& node, const std::string& what) const {
    if (!node.is_array()) fail(node, what + " must be an array");
    return *node.as_array();
  }
  std::string string(const toml::node& node, const std::string& what) const {
    if (!node.is_string()) fail(node, what + " must be a string");
    return node.as_string()->get();
  }
  int64_t integer(const toml::node& node, const std::string& what, int64_t lowest, int64_t highest) const {
    if (!node.is_integer()) fail(node, what + " must be an integer");
    const int64_t value = node.as_integer()->get();
    if (value < lowest || value > highest) {
      fail(node, what + " = " + std::to_string(value) + " is outside " + std::to_string(lowest) +
                     ".." + std::to_string(highest));
    }
    return value;
  }
  double number(const toml::node& node, const std::string& what) const {
    if (node.is_integer()) return static_cast<double>(node.as_integer()->get());
    if (!node.is_floating_point()) fail(node, what + " must be a number");
    return node.as_floating_point()->get();
  }
  bool boolean(const toml::node& node, const std::string& what) const {
    if (!node.is_boolean()) fail(node, what + " must be true or false");
    return node.as_boolean()->get();
  }
  std::vector<std::string> strings(const toml::node& node, const std::string& what) const {
    std::vector<std::string> out;
    for (const toml::node& item : array(node, what)) out.push_back(string(item, what + " items"));
    return out;
  }

 private:
  std::string file_;
};

// A register value as the --set grammar writes it.
std::string value_text(const Reader& r, const toml::node& node, const std::string& what) {
  if (node.is_integer()) return std::to_string(node.as_integer()->get());
  if (node.is_floating_point()) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", node.as_floating_point()->get());
    std::string out = text;
    if (out.find_first_of(".eEn") == std::string::npos) out += ".0";  // stays a float
    return out;
  }
  r.fail(node, what + " must be numbers");
}

// A register item: "AREA:INDEX=VALUE,..." or { at = "AREA:INDEX", values = [...] } (more keys
// in `extra`, read by the caller).
RegisterWrite register_item(const Reader& r, const toml::node& node, const std::string& what,
                            const std::vector<std::string_view>& keys) {
  RegisterWrite write;
  write.pos = r.pos(node);
  if (node.is_string()) {
    write.text = node.as_string()->get();
  } else if (node.is_table()) {
    const toml::table& t = *node.as_table();
    r.only_keys(t, what, keys);
    const toml::node* at = t.get("at");
    const toml::node* values = t.get("values");
    if (at == nullptr || values == nullptr) r.fail(node, what + " needs 'at' (\"AREA:INDEX\") and 'values'");
    write.text = r.string(*at, what + ".at") + "=";
    const toml::array& list = r.array(*values, what + ".values");
    if (list.empty()) r.fail(*values, what + ".values is empty");
    bool first = true;
    for (const toml::node& value : list) {
      write.text += (first ? "" : ",") + value_text(r, value, what + ".values");
      first = false;
    }
  } else {
    r.fail(node, what + " items are \"AREA:INDEX=VALUE,...\" or { at = \"AREA:INDEX\", values = [...] }");
  }
  RegisterSet set;
  if (const std::string problem = parse_register_set(write.text, &set); !problem.empty()) {
    r.fail(node, what + ": " + problem);
  }
  return write;
}

std::vector<RegisterWrite> register_list(const Reader& r, const toml::node& node, const std::string& what) {
  std::vector<RegisterWrite> out;
  for (const toml::node& item : r.array(node, what)) out.push_back(register_item(r, item, what, {"at", "values"}));
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "01 02 ff" or "0102ff": bytes in hex, spaces between them allowed.
std::string hex_bytes(const Reader& r, const toml::node& node, const std::string& what) {
  const std::string text = r.string(node, what);
  std::string bytes;
  int high = -1;
  for (char c : text) {
    if (c == ' ') continue;
    const int digit = hex_digit(c);
    if (digit < 0) {
      r.fail(node, what + " = " + input_excerpt(text) + ": " + input_excerpt(std::string(1, c)) +
                       " is no hex digit");
    }
    if (high < 0) {
      high = digit;
    } else {
      bytes += static_cast<char>(high * 16 + digit);
      high = -1;
    }
  }
  if (high >= 0) r.fail(node, what + " = " + input_excerpt(text) + " has an odd number of hex digits");
  return bytes;
}

Given read_given(const Reader& r, const toml::table& t) {
  Given given;
  r.only_keys(t, "[case.given]", {"registers", "retentive", "fail", "files", "virtual_time"});
  if (const toml::node* n = t.get("registers")) given.registers = register_list(r, *n, "given.registers");
  if (const toml::node* n = t.get("retentive")) given.retentive = register_list(r, *n, "given.retentive");
  if (const toml::node* n = t.get("fail")) {
    for (const toml::node& item : r.array(*n, "given.fail")) {
      given.faults.push_back(RegisterWrite{r.string(item, "given.fail items"), r.pos(item)});
    }
  }
  if (const toml::node* n = t.get("virtual_time")) given.virtual_time = r.boolean(*n, "given.virtual_time");
  if (const toml::node* n = t.get("files")) {
    for (const toml::node& item : r.array(*n, "given.files")) {
      const toml::table& f = r.table(item, "given.files items");
      r.only_keys(f, "a given file", {"path", "text", "hex"});
      GivenFile file;
      file.pos = r.pos(item);
      const toml::node* path = f.get("path");
      if (path == nullptr) r.fail(item, "a given file needs 'path'");
      file.path = r.string(*path, "path");
      bool escapes = file.path.is_absolute() || file.path.empty();
      for (const auto& part : file.path.lexically_normal()) escapes = escapes || part == "..";  // not "..x"
      escapes = escapes || file.path.lexically_normal().filename().empty() || file.path.lexically_normal() == ".";
      if (escapes) {
        r.fail(*path, "a given file's path must be relative and stay inside the case's folder");
      }
      const toml::node* text = f.get("text");
      const toml::node* hex = f.get("hex");
      if ((text == nullptr) == (hex == nullptr)) r.fail(item, "a given file needs either 'text' or 'hex'");
      file.bytes = text ? r.string(*text, "text") : hex_bytes(r, *hex, "hex");
      given.files.push_back(std::move(file));
    }
  }
  return given;
}

Peer read_peer(const Reader& r, const toml::node& node) {
  const toml::table& t = r.table(node, "a peer");
  r.only_keys(t, "[[case.peer]]", {"kind", "port", "script"});
  Peer peer;
  peer.pos = r.pos(node);
  const toml::node* kind = t.get("kind");
  if (kind == nullptr) r.fail(node, "a peer needs 'kind': \"tcp-listen\", \"tcp-connect\", \"serial\" or \"can\"");
  const std::string name = r.string(*kind, "kind");
  if (name == "tcp-listen") {
    peer.kind = PeerKind::kTcpListen;
  } else if (name == "tcp-connect") {
    peer.kind = PeerKind::kTcpConnect;
  } else if (name == "serial") {
    peer.kind = PeerKind::kSerial;
  } else if (name == "can") {
    peer.kind = PeerKind::kCan;
  } else {
    r.fail(*kind, "kind = " + input_excerpt(name) + " is not one of tcp-listen, tcp-connect, serial, can");
  }
  if (const toml::node* port = t.get("port")) {
    if (peer.kind == PeerKind::kCan) r.fail(*port, "a CAN peer takes no port");
    peer.port = static_cast<int>(r.integer(*port, "port", peer.kind == PeerKind::kSerial ? 0 : 1, 65535));
  } else if (peer.kind != PeerKind::kCan) {
    r.fail(node, "a " + name + " peer needs 'port'");
  }
  const bool can = peer.kind == PeerKind::kCan;
  if (const toml::node* script = t.get("script")) {
    for (const toml::node& item : r.array(*script, "script")) {
      const toml::table& s = r.table(item, "script items");
      if (can) {
        r.only_keys(s, "a CAN script step", {"when", "send"});
      } else {
        r.only_keys(s, "a script step", {"when", "when_hex", "send", "send_hex", "close"});
      }
      PeerStep step;
      step.pos = r.pos(item);
      if (const toml::node* n = s.get("when")) step.when = r.string(*n, "when");
      if (const toml::node* n = s.get("when_hex")) step.when = hex_bytes(r, *n, "when_hex");
      if (const toml::node* n = s.get("send")) step.send = r.string(*n, "send");
      if (const toml::node* n = s.get("send_hex")) step.send = hex_bytes(r, *n, "send_hex");
      if (const toml::node* n = s.get("close")) step.close = r.boolean(*n, "close");
      if (s.get("when") && s.get("when_hex")) r.fail(item, "a step takes 'when' or 'when_hex', not both");
      if (s.get("send") && s.get("send_hex")) r.fail(item, "a step takes 'send' or 'send_hex', not both");
      if (can && step.send.empty()) r.fail(item, "a CAN step needs 'send', the frame to put on the bus");
      peer.steps.push_back(std::move(step));
    }
  }
  return peer;
}

RunSpec read_run(const Reader& r, const toml::node& node) {
  const toml::table& t = r.table(node, "run");
  r.only_keys(t, "run", {"macro", "runs", "arg", "timeout_ms"});
  RunSpec run;
  run.pos = r.pos(node);
  const toml::node* macro = t.get("macro");
  if (macro == nullptr) r.fail(node, "run needs 'macro', the name of the macro in the project");
  run.macro = r.string(*macro, "run.macro");
  if (const toml::node* n = t.get("runs")) run.runs = static_cast<int>(r.integer(*n, "run.runs", 1, 1000000));
  if (const toml::node* n = t.get("arg")) run.arg = static_cast<int16_t>(r.integer(*n, "run.arg", -32768, 32767));
  if (const toml::node* n = t.get("timeout_ms")) {
    run.timeout_ms = static_cast<int>(r.integer(*n, "run.timeout_ms", 1, 3600000));
  }
  return run;
}

uint32_t color_value(const Reader& r, const toml::node& node, const std::string& what) {
  if (node.is_integer()) return static_cast<uint32_t>(r.integer(node, what, 0, 0xFFFFFF));
  const std::string text = r.string(node, what);
  if (text.size() != 7 || text[0] != '#') r.fail(node, what + " = " + input_excerpt(text) + " is not \"#rrggbb\"");
  uint32_t rgb = 0;
  for (size_t i = 1; i < 7; ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) r.fail(node, what + " = " + input_excerpt(text) + " is not \"#rrggbb\"");
    rgb = rgb * 16 + static_cast<uint32_t>(digit);
  }
  return rgb;
}

std::string sql_value(const Reader& r, const toml::node& node) {
  if (node.is_string()) return node.as_string()->get();
  if (node.is_integer()) return std::to_string(node.as_integer()->get());
  if (node.is_floating_point()) {
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", node.as_floating_point()->get());
    std::string out = text;
    if (out.find_first_of(".eEn") == std::string::npos) out += ".0";  // SQLite shows REAL 2 as 2.0
    return out;
  }
  r.fail(node, "row values are strings or numbers");
}

LinesExpect lines(const Reader& r, const toml::node& node, const std::string& what, bool regex) {
  LinesExpect out;
  out.pos = r.pos(node);
  out.lines = r.strings(node, what);
  out.regex = regex;
  return out;
}

Expect read_expect(const Reader& r, const std::filesystem::path& base, const toml::table& t) {
  Expect e;
  r.only_keys(t, "[case.expect]", {"result", "registers", "requests", "failures", "can_sent", "buzzer",
                                   "debug", "debug_regex", "sql", "frame", "pixels", "outcome"});
  if (const toml::node* n = t.get("result")) {
    e.result = static_cast<int>(r.integer(*n, "expect.result", INT32_MIN, INT32_MAX));
    e.result_pos = r.pos(*n);
  }
  if (const toml::node* n = t.get("registers")) {
    for (const toml::node& item : r.array(*n, "expect.registers")) {
      const RegisterWrite write = register_item(r, item, "expect.registers", {"at", "values", "mask", "tolerance"});
      RegisterSet set;
      parse_register_set(write.text, &set);
      RegisterExpect expect{set.area, set.index, set.values, std::nullopt, 0.0, write.pos};
      if (const toml::table* options = item.as_table()) {
        if (const toml::node* mask = options->get("mask")) {
          expect.mask = static_cast<uint32_t>(r.integer(*mask, "mask", 0, UINT32_MAX));
        }
        if (const toml::node* tolerance = options->get("tolerance")) {
          expect.tolerance = r.number(*tolerance, "tolerance");
          if (expect.tolerance < 0) r.fail(*tolerance, "tolerance must not be negative");
        }
      }
      e.registers.push_back(std::move(expect));
    }
  }
  if (const toml::node* n = t.get("requests")) {
    for (const auto& [key, value] : r.table(*n, "expect.requests")) {
      e.requests.push_back(CountExpect{std::string(key.str()),
                                       static_cast<uint64_t>(r.integer(value, "a request count", 0, INT64_MAX)),
                                       r.pos(value)});
    }
  }
  if (const toml::node* n = t.get("failures")) {
    e.failures_pos = r.pos(*n);
    for (const toml::node& item : r.array(*n, "expect.failures")) {
      const std::string text = r.string(item, "expect.failures items");
      FailureExpect failure{text, -1, 0, r.pos(item)};
      try {
        const CommandCode parsed = parse_command_code(text, "expect.failures", input_excerpt(text) + " is not COMMAND:CODE");
        failure.command = parsed.command;
        failure.code = parsed.code;
      } catch (const std::invalid_argument& error) {
        r.fail(item, error.what());
      }
      e.failures.push_back(std::move(failure));
    }
  }
  if (const toml::node* n = t.get("can_sent")) e.can_sent = lines(r, *n, "expect.can_sent", false);
  if (const toml::node* n = t.get("buzzer")) e.buzzer = lines(r, *n, "expect.buzzer", false);
  if (t.get("debug") && t.get("debug_regex")) r.fail(*t.get("debug_regex"), "take 'debug' or 'debug_regex', not both");
  if (const toml::node* n = t.get("debug")) e.debug = lines(r, *n, "expect.debug", false);
  if (const toml::node* n = t.get("debug_regex")) e.debug = lines(r, *n, "expect.debug_regex", true);
  if (const toml::node* n = t.get("sql")) {
    for (const toml::node& item : r.array(*n, "expect.sql")) {
      const toml::table& s = r.table(item, "expect.sql items");
      r.only_keys(s, "an SQL expectation", {"query", "rows"});
      SqlExpect sql;
      sql.pos = r.pos(item);
      const toml::node* query = s.get("query");
      const toml::node* rows = s.get("rows");
      if (query == nullptr || rows == nullptr) r.fail(item, "an SQL expectation needs 'query' and 'rows'");
      sql.query = r.string(*query, "query");
      for (const toml::node& row : r.array(*rows, "rows")) {
        std::vector<std::string> values;
        for (const toml::node& value : r.array(row, "each row")) values.push_back(sql_value(r, value));
        sql.rows.push_back(std::move(values));
      }
      e.sql.push_back(std::move(sql));
    }
  }
  if (const toml::node* n = t.get("frame")) {
    const toml::table& f = r.table(*n, "expect.frame");
    r.only_keys(f, "expect.frame", {"golden", "tolerance", "max_pixels"});
    FrameExpect frame;
    frame.pos = r.pos(*n);
    const toml::node* golden = f.get("golden");
    if (golden == nullptr) r.fail(*n, "expect.frame needs 'golden', the PNG file to compare with");
    frame.golden = base / r.string(*golden, "golden");
    frame.golden_pos = r.pos(*golden);
    for (const auto& [key, value] : f) {  // the key's own place, where the mistake was written
      if (key.str() == "golden") frame.golden_pos.column = static_cast<int>(key.source().begin.column);
    }
    if (const toml::node* v = f.get("tolerance")) frame.channel_tolerance = static_cast<int>(r.integer(*v, "tolerance", 0, 255));
    if (const toml::node* v = f.get("max_pixels")) frame.max_pixels = static_cast<uint64_t>(r.integer(*v, "max_pixels", 0, INT64_MAX));
    e.frame = std::move(frame);
  }
  if (const toml::node* n = t.get("pixels")) {
    for (const toml::node& item : r.array(*n, "expect.pixels")) {
      const toml::table& p = r.table(item, "expect.pixels items");
      r.only_keys(p, "a pixel expectation", {"at", "color", "tolerance"});
      PixelExpect pixel;
      pixel.pos = r.pos(item);
      const toml::node* at = p.get("at");
      const toml::node* color = p.get("color");
      if (at == nullptr || color == nullptr) r.fail(item, "a pixel expectation needs 'at' = [x, y] and 'color'");
      const toml::array& xy = r.array(*at, "at");
      if (xy.size() != 2) r.fail(*at, "at must be [x, y]");
      pixel.x = static_cast<int>(r.integer(*xy.get(0), "x", 0, 4095));
      pixel.y = static_cast<int>(r.integer(*xy.get(1), "y", 0, 4095));
      pixel.rgb = color_value(r, *color, "color");
      if (const toml::node* v = p.get("tolerance")) pixel.channel_tolerance = static_cast<int>(r.integer(*v, "tolerance", 0, 255));
      e.pixels.push_back(pixel);
    }
  }
  if (const toml::node* n = t.get("outcome")) {
    const std::string outcome = r.string(*n, "expect.outcome");
    e.outcome_pos = r.pos(*n);
    if (outcome == "returns") {
      e.outcome = Outcome::kReturns;
    } else if (outcome == "crashes") {
      e.outcome = Outcome::kCrashes;
    } else if (outcome == "times out") {
      e.outcome = Outcome::kTimesOut;
    } else {
      r.fail(*n, "outcome = " + input_excerpt(outcome) + " is not one of \"returns\", \"crashes\", \"times out\"");
    }
  }
  return e;
}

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

}  // namespace

Scenario parse_scenario(const std::string& text, const std::filesystem::path& file) {
  const Reader r(file.string());
  // The parser recurses once a part of a dotted key: refuse what would exhaust the stack first.
  if (const auto refusal = refusal_before_parsing(text, "the scenario file", kMaxScenarioFileBytes, kMaxKeyParts)) {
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
  const toml::node* project = root.get("project");
  if (project == nullptr) r.fail(root, "the scenario file needs 'project', the project file it tests");
  scenario.project = base / r.string(*project, "project");
  const toml::node* cases = root.get("case");
  if (cases == nullptr) r.fail(root, "the scenario file has no [[case]]");
  std::set<std::string> names;
  for (const toml::node& node : r.array(*cases, "case")) {
    const toml::table& t = r.table(node, "[[case]]");
    r.only_keys(t, "[[case]]", {"name", "given", "peer", "run", "expect"});
    Case c;
    c.pos = r.pos(node);
    const toml::node* name = t.get("name");
    if (name == nullptr) r.fail(node, "a case needs 'name'");
    c.name = r.string(*name, "name");
    if (c.name.empty()) r.fail(*name, "a case's name must not be empty");
    if (!names.insert(c.name).second) r.fail(*name, "another case is named " + input_excerpt(c.name) + " already");
    if (const toml::node* n = t.get("given")) c.given = read_given(r, r.table(*n, "given"));
    if (const toml::node* n = t.get("peer")) {
      for (const toml::node& item : r.array(*n, "peer")) c.peers.push_back(read_peer(r, item));
    }
    const toml::node* run = t.get("run");
    if (run == nullptr) r.fail(node, "case " + input_excerpt(c.name) + " needs 'run' with the macro to run");
    c.run = read_run(r, *run);
    if (const toml::node* n = t.get("expect")) c.expect = read_expect(r, base, r.table(*n, "expect"));
    scenario.cases.push_back(std::move(c));
  }
  return scenario;
}

Scenario load_scenario(const std::filesystem::path& file) {
  const TextRead read = read_bounded_text(file, "scenario file", kMaxScenarioFileBytes);
  if (!read.problem.empty()) throw ScenarioError(read.problem);
  return parse_scenario(read.text, file);
}

}  // namespace panelsim::scenario
