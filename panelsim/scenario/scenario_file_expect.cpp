/*
 * Turns the expect table of a case into an `Expect`, checking ranges, key names and combinations
 * on the way. `read_expect` is the entry point: it goes through the table key by key, and the
 * local helpers each convert one value or one item. A key that is left out leaves its member at
 * the default, so absence stays distinct from a given value in the optional members. The first
 * mistake ends the reading, because `r.fail` does not return. Some rules need more than this
 * table: `read_case` sets `first_check` and refuses a result beside another outcome after this
 * code has returned.
 */
#include "panelsim/scenario/scenario_file_parts.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <regex>
#include <stdexcept>

#include "panelsim/commands/command_code.h"
#include "panelsim/text/input_excerpt.h"
#include "panelsim/registers/register_set.h"
#include "panelsim/scenario/hex_pattern.h"

namespace panelsim::scenario::file_parts {
namespace {

// Compared with the size of the string, so it counts bytes; a regex of exactly this length still
// passes.
constexpr size_t kMostRegexCharacters = 1024;

// Accepts a TOML integer up to 0xFFFFFF or a "#rrggbb" string; both end as the same number, so
// 0xFF8000 and "#ff8000" are equal.
uint32_t color_value(const TomlReader& r, const toml::node& node, const std::string& what) {
  if (node.is_integer()) return static_cast<uint32_t>(r.integer(node, what, 0, 0xFFFFFF));
  const std::string text = r.string(node, what);
  // The length has to be settled first: the loop below reads positions 1 to 6 without a further
  // check.
  if (text.size() != 7 || text[0] != '#') r.fail(node, what + " = " + input_excerpt(text) + " is not \"#rrggbb\"");
  uint32_t rgb = 0;
  for (size_t i = 1; i < 7; ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) r.fail(node, what + " = " + input_excerpt(text) + " is not \"#rrggbb\"");
    // Each digit moves the earlier ones up four bits, and six digits fill 24 bits, so this cannot
    // overflow. For "#ff8000" the value is 255 after two digits, 65408 after four and 16744448
    // (0xFF8000) at the end.
    rgb = rgb * 16 + static_cast<uint32_t>(digit);
  }
  return rgb;
}

// Gives the text that a row value is compared as, so the TOML type matters: 2 becomes "2" while
// 2.0 becomes "2.0". Booleans, dates and nested arrays are refused.
std::string sql_value(const TomlReader& r, const toml::node& node) {
  if (node.is_string()) return node.as_string()->get();
  if (node.is_integer()) return std::to_string(node.as_integer()->get());
  if (node.is_floating_point()) {
    char text[40];
    // Fifteen significant digits keep 0.1 as "0.1" instead of showing its binary rounding. `%g`
    // also drops trailing zeros and a bare point, which is why 2.0 needs the suffix added below
    // and 2.5 does not.
    std::snprintf(text, sizeof text, "%.15g", node.as_floating_point()->get());
    std::string out = text;
    if (out.find_first_of(".eEn") == std::string::npos) out += ".0";  // SQLite shows REAL 2 as 2.0
    return out;
  }
  r.fail(node, "row values are strings or numbers");
}

// { port = 1 | socket = 5020, hex = "..." | pattern = "... ?? ..." | regex = "..." }
SentExpect sent_item(const TomlReader& r, const toml::node& item) {
  const toml::table& s = r.table(item, "expect.sent items");
  r.only_keys(s, "a sent expectation", {"port", "socket", "hex", "pattern", "regex"});
  SentExpect sent;
  sent.pos = pos(item);
  const toml::node* port = s.get("port");
  const toml::node* socket = s.get("socket");
  // The two null tests are equal when both keys are given or neither is, so one comparison refuses
  // both cases.
  if ((port == nullptr) == (socket == nullptr)) {
    r.fail(item, "a sent expectation names one channel: 'port' (the project's [ports.N]) or 'socket' (a TCP port)");
  }
  sent.channel = port ? SentChannel::kPort : SentChannel::kSocket;
  // The ranges differ: a project port number may be 0, a TCP port starts at 1.
  sent.number = static_cast<int>(port ? r.integer(*port, "port", 0, 65535) : r.integer(*socket, "socket", 1, 65535));
  const toml::node* hex = s.get("hex");
  const toml::node* pattern = s.get("pattern");
  const toml::node* regex = s.get("regex");
  // Each test counts as 0 or 1, so none, two or three keys are refused. The code below relies on
  // it: once `regex` is ruled out, exactly one of `hex` and `pattern` is non-null and can be
  // dereferenced.
  if ((hex != nullptr) + (pattern != nullptr) + (regex != nullptr) != 1) {
    r.fail(item, "a sent expectation takes one of 'hex' (exact bytes), 'pattern' (hex, ?? for any byte) or "
                 "'regex' (over the hex text)");
  }
  if (regex != nullptr) {
    sent.match = SentMatch::kRegex;
    sent.regex = r.string(*regex, "regex");
    // The regex compiler recurses per group: a bound keeps it on the stack.
    if (sent.regex.size() > kMostRegexCharacters) {
      r.fail(*regex, "regex = " + input_excerpt(sent.regex) + " is longer than " +
                         std::to_string(kMostRegexCharacters) + " characters");
    }
    try {
      // Compiled only to find a mistake while the item's position is at hand; the object is
      // dropped and `sent` keeps the text.
      std::regex(sent.regex, std::regex::ECMAScript | std::regex::icase);
    } catch (const std::regex_error& error) {
      r.fail(*regex, "regex = " + input_excerpt(sent.regex) + " is no regular expression: " + error.what());
    }
    return sent;
  }
  const toml::node& value = hex ? *hex : *pattern;
  const char* key = hex ? "hex" : "pattern";
  const std::string text = r.string(value, key);
  std::string problem;
  std::optional<HexPattern> parsed = parse_hex_pattern(text, &problem);
  if (!parsed) r.fail(value, std::string(key) + " = " + input_excerpt(text) + ": " + problem);
  if (hex && !is_exact(*parsed)) {
    r.fail(value, "hex = " + input_excerpt(text) + " holds ?? (any byte): exact bytes have none, a 'pattern' has");
  }
  sent.match = hex ? SentMatch::kExact : SentMatch::kPattern;
  sent.pattern = std::move(*parsed);
  return sent;
}

std::string channel_name(const SentExpect& sent) {
  return (sent.channel == SentChannel::kPort ? "port " : "socket ") + std::to_string(sent.number);
}

// The callers store the result in an optional, which tells a key that was given from one left out.
LinesExpect lines(const TomlReader& r, const toml::node& node, const std::string& what, bool regex) {
  LinesExpect out;
  out.pos = pos(node);
  out.lines = r.strings(node, what);
  out.regex = regex;
  return out;
}

}  // namespace

Expect read_expect(const TomlReader& r, const std::filesystem::path& base, const toml::table& t) {
  Expect e;
  // The modbus keys must be listed here although `read_modbus_expect` reads them; a new key needs
  // an entry here too, or it is refused.
  r.only_keys(t, "[case.expect]", {"result", "registers", "requests", "failures", "can_sent", "buzzer",
                                   "debug", "debug_regex", "sql", "frame", "pixels", "sent", "modbus_writes",
                                   "modbus_map", "outcome"});
  if (const toml::node* n = t.get("result")) {
    e.result = static_cast<int>(r.integer(*n, "expect.result", INT32_MIN, INT32_MAX));
    e.result_pos = pos(*n);
  }
  if (const toml::node* n = t.get("registers")) {
    for (const toml::node& item : r.array(*n, "expect.registers")) {
      const RegisterWrite write = register_item(r, item, "expect.registers", {"at", "values", "mask", "tolerance"});
      RegisterSet set;
      parse_register_set(write.text, &set);
      RegisterExpect expect{set.area, set.index, set.values, std::nullopt, 0.0, write.pos};
      // An item that is not a table has no options: the mask stays unset and the tolerance 0.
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
      // TOML integers are signed 64-bit, so INT64_MAX sets no real upper limit; refusing negatives
      // keeps the cast from wrapping.
      e.requests.push_back(CountExpect{std::string(key.str()),
                                       static_cast<uint64_t>(r.integer(value, "a request count", 0, INT64_MAX)),
                                       pos(value)});
    }
  }
  if (const toml::node* n = t.get("failures")) {
    e.failures_pos = pos(*n);
    for (const toml::node& item : r.array(*n, "expect.failures")) {
      const std::string text = r.string(item, "expect.failures items");
      FailureExpect failure{text, -1, 0, pos(item)};
      // The parser's exception knows no place in the file, so it is caught here and raised again
      // with the item's position.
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
  // Both keys fill `e.debug`, so the second would silently replace the first.
  if (t.get("debug") && t.get("debug_regex")) r.fail(*t.get("debug_regex"), "take 'debug' or 'debug_regex', not both");
  if (const toml::node* n = t.get("debug")) e.debug = lines(r, *n, "expect.debug", false);
  if (const toml::node* n = t.get("debug_regex")) e.debug = lines(r, *n, "expect.debug_regex", true);
  if (const toml::node* n = t.get("sql")) {
    for (const toml::node& item : r.array(*n, "expect.sql")) {
      const toml::table& s = r.table(item, "expect.sql items");
      r.only_keys(s, "an SQL expectation", {"query", "rows"});
      SqlExpect sql;
      sql.pos = pos(item);
      const toml::node* query = s.get("query");
      const toml::node* rows = s.get("rows");
      if (query == nullptr || rows == nullptr) r.fail(item, "an SQL expectation needs 'query' and 'rows'");
      sql.query = r.string(*query, "query");
      // The outer array holds rows, the inner ones columns: [["a", 2], ["b", 1.5]] becomes {"a",
      // "2"} and {"b", "1.5"}.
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
    frame.pos = pos(*n);
    const toml::node& golden = r.required(f, *n, "golden", "expect.frame", "the PNG file to compare with");
    // A relative path is joined to `base`; an absolute one replaces it, as `operator/` of
    // std::filesystem does.
    frame.golden = base / r.string(golden, "golden");
    frame.golden_pos = pos(golden);
    // Looking up a key yields only its value, so the loop is needed to reach the key itself. With
    // `golden = "a.png"` at the start of a line, the column changes from 10 to 1.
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
      pixel.pos = pos(item);
      const toml::node* at = p.get("at");
      const toml::node* color = p.get("color");
      if (at == nullptr || color == nullptr) r.fail(item, "a pixel expectation needs 'at' = [x, y] and 'color'");
      const toml::array& xy = r.array(*at, "at");
      // Must precede the two `get` calls, whose results are dereferenced unchecked.
      if (xy.size() != 2) r.fail(*at, "at must be [x, y]");
      pixel.x = static_cast<int>(r.integer(*xy.get(0), "x", 0, 4095));
      pixel.y = static_cast<int>(r.integer(*xy.get(1), "y", 0, 4095));
      pixel.rgb = color_value(r, *color, "color");
      if (const toml::node* v = p.get("tolerance")) pixel.channel_tolerance = static_cast<int>(r.integer(*v, "tolerance", 0, 255));
      e.pixels.push_back(pixel);
    }
  }
  if (const toml::node* n = t.get("sent")) {
    for (const toml::node& item : r.array(*n, "expect.sent")) {
      SentExpect sent = sent_item(r, item);
      // Channel and number are compared together, so port 1 and socket 1 may both appear. A
      // `SentExpect` covers the whole output of its channel, which leaves no meaning for a second
      // one.
      for (const SentExpect& earlier : e.sent) {
        if (earlier.channel == sent.channel && earlier.number == sent.number) {
          r.fail(item, channel_name(sent) + " has a sent expectation already, at " + earlier.pos.str() +
                           ": write all it sends in one");
        }
      }
      e.sent.push_back(std::move(sent));
    }
  }
  read_modbus_expect(r, t, &e);
  if (const toml::node* n = t.get("outcome")) {
    // `kStopped` is not among the choices, so a scenario cannot ask for it; without the key the
    // outcome stays `kReturns`.
    e.outcome = r.choice<Outcome>(*n, "outcome",
                                  {{"returns", Outcome::kReturns},
                                   {"crashes", Outcome::kCrashes},
                                   {"times out", Outcome::kTimesOut}});
    e.outcome_pos = pos(*n);
  }
  return e;
}

}  // namespace panelsim::scenario::file_parts
