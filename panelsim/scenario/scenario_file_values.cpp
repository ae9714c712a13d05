/*
 * Converts TOML nodes into source places, register writes and exact bytes for the readers of a
 * scenario. Both spellings of a register item end up as one text, "AREA:INDEX=VALUE,...", which
 * parse_register_set checks before the write is returned. Hex text is likewise checked by its own
 * parser, and a refusal names the node it came from.
 */
#include "panelsim/scenario/scenario_file_parts.h"

#include <cstdio>
#include <optional>

#include "panelsim/text/input_excerpt.h"
#include "panelsim/registers/register_set.h"
#include "panelsim/scenario/hex_pattern.h"

namespace panelsim::scenario::file_parts {

SourcePos pos(const toml::node& node) {
  const toml::source_region& where = node.source();
  return SourcePos{FileName(where.path), static_cast<int>(where.begin.line), static_cast<int>(where.begin.column)};
}

// A register value as the --set grammar writes it.
std::string value_text(const TomlReader& r, const toml::node& node, const std::string& what) {
  if (node.is_integer()) return std::to_string(node.as_integer()->get());
  if (node.is_floating_point()) {
    char text[40];
    // Nine significant digits bring any 32-bit float back exactly; a double may lose digits beyond
    // them. 2.0 prints as "2" and gets its ".0" below, while the "n" in the search leaves inf and
    // nan as they are.
    std::snprintf(text, sizeof text, "%.9g", node.as_floating_point()->get());
    std::string out = text;
    if (out.find_first_of(".eEn") == std::string::npos) out += ".0";  // stays a float
    return out;
  }
  r.fail(node, what + " must be numbers");
}

// A register item: "AREA:INDEX=VALUE,..." or { at = "AREA:INDEX", values = [...] } (more keys
// in `extra`, read by the caller).
RegisterWrite register_item(const TomlReader& r, const toml::node& node, const std::string& what,
                            const std::vector<std::string_view>& keys) {
  RegisterWrite write;
  write.pos = pos(node);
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
      // { at = "AREA:5", values = [1, 2.0] } becomes "AREA:5=1,2.0", the same text as the string
      // form.
      write.text += (first ? "" : ",") + value_text(r, value, what + ".values");
      first = false;
    }
  } else {
    r.fail(node, what + " items are \"AREA:INDEX=VALUE,...\" or { at = \"AREA:INDEX\", values = [...] }");
  }
  // The parsed set is dropped: parsing serves only to find a problem here, where the node is
  // known, and the write keeps the text.
  RegisterSet set;
  if (const std::string problem = parse_register_set(write.text, &set); !problem.empty()) {
    r.fail(node, what + ": " + problem);
  }
  return write;
}

std::vector<RegisterWrite> register_list(const TomlReader& r, const toml::node& node, const std::string& what) {
  std::vector<RegisterWrite> out;
  for (const toml::node& item : r.array(node, what)) out.push_back(register_item(r, item, what, {"at", "values"}));
  return out;
}

// Takes both cases, so 'b' and 'B' give 11; -1, which no digit yields, marks any other character.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "01 02 ff" or "0102ff": exact bytes in the grammar of hex patterns, without "??".
std::string hex_bytes(const TomlReader& r, const toml::node& node, const std::string& what) {
  const std::string text = r.string(node, what);
  std::string problem;
  const std::optional<HexPattern> pattern = parse_hex_pattern(text, &problem);
  // The pattern is empty after a parse error, so this test has to come before the first use of
  // *pattern.
  if (!pattern) r.fail(node, what + " = " + input_excerpt(text) + ": " + problem);
  if (!is_exact(*pattern)) {
    r.fail(node, what + " = " + input_excerpt(text) + ": ?? (any byte) has no place here: the bytes are exact");
  }
  return exact_bytes(*pattern);
}

}  // namespace panelsim::scenario::file_parts
