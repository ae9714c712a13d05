/*
 * Reads keys of a TOML table by their rows and renders the same rows as a docs table. The readers
 * first ask present for the key's node: null means an optional key that the table lacks, and the
 * row's default is returned without any check. A node that is there goes through a TomlReader call
 * for its type, then through whatever check that call was not given. Messages and docs share
 * value_list, joined and choice_names, so a list of allowed values reads the same in both.
 */
#include "panelsim/project/key_table.h"

#include <algorithm>

#include "panelsim/text/number_text.h"

namespace panelsim {
namespace {

// Splits at '|': "tcp|rtu" gives "tcp" with "rtu" left over, then "rtu" with nothing left. Empty
// choices give no names. The views point into the text behind row.choices, so they stay valid only
// as long as that text does.
std::vector<std::string_view> choice_names(const KeyRow& row) {
  std::vector<std::string_view> names;
  std::string_view rest = row.choices;
  while (!rest.empty()) {
    const size_t bar = rest.find('|');
    names.push_back(rest.substr(0, bar));
    rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  }
  return names;
}

std::string label(const std::string& section, const KeyRow& row) { return section + "." + std::string(row.key); }

std::string joined(const std::vector<std::string_view>& names) {
  std::string list;
  for (const std::string_view name : names) list += (list.empty() ? "" : ", ") + std::string(name);
  return list;
}

// Null can only mean optional and absent: a required key goes through require_key, which returns a
// reference. The readers therefore never test row.required themselves.
const toml::node* present(const TomlReader& r, const toml::table& table, const std::string& section,
                          const KeyRow& row) {
  if (row.required) return &require_key(r, table, section, row);
  return table.get(row.key);
}

std::string value_list(const ValueSet& set) {
  std::string list;
  for (const int64_t value : set) list += (list.empty() ? "" : ", ") + std::to_string(value);
  return list;
}

// The order of the tests matters: a note in words wins over everything, and "required" comes
// before the kinds because a required row still holds a fallback or text that no reader would use.
std::string shown_default(const KeyRow& row) {
  if (!row.default_note.empty()) return std::string(row.default_note);
  if (row.required) return "required";
  // There is no default label, so a compiler that checks switches over enums can point out a kind
  // added to KeyKind but not here.
  switch (row.kind) {
    case KeyKind::kInteger:
    case KeyKind::kNumber:
      return std::to_string(row.fallback);
    case KeyKind::kBoolean:
      return row.fallback != 0 ? "true" : "false";
    case KeyKind::kString:
      // An empty default text means the key has no default, so the docs say none instead of
      // showing a pair of quotes.
      return row.text.empty() ? "none" : "\"" + std::string(row.text) + "\"";
    case KeyKind::kChoice:
      return "\"" + std::string(row.text) + "\"";
    case KeyKind::kStrings:
      return "[]";
    case KeyKind::kTable:
    case KeyKind::kArray:
      return "none";
  }
  return "";
}

std::string shown_type(const KeyRow& row) {
  switch (row.kind) {
    case KeyKind::kInteger: return "integer";
    case KeyKind::kNumber: return "number";
    case KeyKind::kString: return "string";
    case KeyKind::kBoolean: return "true or false";
    case KeyKind::kChoice: return "string";
    case KeyKind::kStrings: return "strings";
    case KeyKind::kTable: return "table";
    case KeyKind::kArray: return "array";
  }
  return "";
}

// A range in words replaces the numbers, since the row's bounds alone would not tell the whole
// rule. For integers a value set replaces lowest..highest in the same way. Kinds without a range
// leave the cell empty.
std::string shown_range(const KeyRow& row) {
  if (!row.range_note.empty()) return std::string(row.range_note);
  switch (row.kind) {
    case KeyKind::kInteger:
      if (row.only.count > 0) return value_list(row.only);
      return std::to_string(row.lowest) + ".." + std::to_string(row.highest);
    case KeyKind::kNumber:
      return std::to_string(row.lowest) + ".." + std::to_string(row.highest);
    case KeyKind::kChoice:
      return joined(choice_names(row));
    default:
      return "";
  }
}

}  // namespace

const toml::node& require_key(const TomlReader& r, const toml::table& table, const std::string& where,
                              const KeyRow& row) {
  // Only a choice has a short list of answers worth adding to the message; for other kinds the
  // hint is empty.
  const std::string hint = row.kind == KeyKind::kChoice ? "one of " + joined(choice_names(row)) : "";
  return r.required(table, table, std::string(row.key).c_str(), where, hint);
}

std::vector<std::string_view> KeyRows::keys() const {
  std::vector<std::string_view> keys;
  for (const KeyRow& row : *this) keys.push_back(row.key);
  return keys;
}

// Rows with an empty variant belong to all kinds and are kept whatever is asked: "tcp" takes the
// rows marked "" and "tcp" and leaves those marked "rtu".
std::vector<std::string_view> KeyRows::keys_of(std::string_view variant) const {
  std::vector<std::string_view> keys;
  for (const KeyRow& row : *this) {
    if (row.variant.empty() || row.variant == variant) keys.push_back(row.key);
  }
  return keys;
}

int64_t read_integer(const TomlReader& r, const toml::table& table, const std::string& section,
                     const KeyRow& row) {
  return read_integer(r, table, section, row, row.lowest, row.highest);
}

// The bounds passed in replace the row's own for the range check only. The row's default and its
// value set still apply, so a caller with narrower bounds must itself make sure that the default
// suits them.
int64_t read_integer(const TomlReader& r, const toml::table& table, const std::string& section,
                     const KeyRow& row, int64_t lowest, int64_t highest) {
  const toml::node* node = present(r, table, section, row);
  if (node == nullptr) return row.fallback;
  const int64_t value = r.integer(*node, label(section, row), lowest, highest);
  // A count of 0 means that the whole range is allowed. The set is tested after the range: with a
  // range of 16..32 and the set 16, 24, 32, a value of 8 fails in r.integer and 20 fails here.
  if (row.only.count > 0 && std::find(row.only.begin(), row.only.end(), value) == row.only.end()) {
    r.fail(*node, label(section, row) + " = " + std::to_string(value) + " is not one of " + value_list(row.only));
  }
  return value;
}

double read_number(const TomlReader& r, const toml::table& table, const std::string& section,
                   const KeyRow& row) {
  const toml::node* node = present(r, table, section, row);
  if (node == nullptr) return static_cast<double>(row.fallback);
  // r.number gets no bounds, unlike r.integer, so the range is tested below. Both ends are
  // included: with 0..10, the value 10 passes and 10.5 does not.
  const double value = r.number(*node, label(section, row));
  // Written so that NaN is outside too.
  if (!(value >= static_cast<double>(row.lowest) && value <= static_cast<double>(row.highest))) {
    r.fail(*node, label(section, row) + " = " + number_text(value) + " is outside " + std::to_string(row.lowest) +
                      ".." + std::to_string(row.highest));
  }
  return value;
}

std::string read_string(const TomlReader& r, const toml::table& table, const std::string& section,
                        const KeyRow& row) {
  const toml::node* node = present(r, table, section, row);
  // Text keys name files, folders, devices and names that messages and the console show as they
  // are: a control character in one is refused where it is written.
  return node == nullptr ? std::string(row.text) : r.printable(*node, label(section, row));
}

bool read_boolean(const TomlReader& r, const toml::table& table, const std::string& section,
                  const KeyRow& row) {
  const toml::node* node = present(r, table, section, row);
  return node == nullptr ? row.fallback != 0 : r.boolean(*node, label(section, row));
}

std::string read_choice(const TomlReader& r, const toml::table& table, const std::string& section,
                        const KeyRow& row) {
  const toml::node* node = present(r, table, section, row);
  if (node == nullptr) return std::string(row.text);
  const std::vector<std::string_view> names = choice_names(row);
  // r.name gives a position in the list it was handed, so the result must be looked up in that
  // same list. The copy into a string frees the caller from the lifetime of the row's text.
  return std::string(names[r.name(*node, label(section, row), names)]);
}

// The default is an empty list whatever the row holds, which is why shown_default prints [] for
// this kind.
std::vector<std::string> read_strings(const TomlReader& r, const toml::table& table,
                                      const std::string& section, const KeyRow& row) {
  const toml::node* node = present(r, table, section, row);
  return node == nullptr ? std::vector<std::string>{} : r.strings(*node, label(section, row));
}

// Choices reach their cell joined by commas because a bare '|' would end it. The other texts of a
// row go in unescaped, so a doc line or note must not contain '|' or a line break.
std::string key_table_markdown(KeyRows rows) {
  std::string table = "| Key | Type | Default | Range | Meaning |\n|---|---|---|---|---|\n";
  for (const KeyRow& row : rows) {
    const std::string variant = row.variant.empty() ? "" : std::string(row.variant) + ": ";
    table += "| `" + std::string(row.key) + "` | " + shown_type(row) + " | " + shown_default(row) + " | " +
             shown_range(row) + " | " + variant + std::string(row.doc) + " |\n";
  }
  return table;
}

}  // namespace panelsim
