#ifndef PANELSIM_PROJECT_KEY_TABLE_H
#define PANELSIM_PROJECT_KEY_TABLE_H

// The keys of a section of the project file, one row a key: its kind, default, range and one line
// for the docs. The rows are the section's one description: the keys that the section takes,
// the defaults of the settings it fills, the bounds and the messages of its reader, and the key
// tables of docs/panelsim.md (held to the rows by a test) all come from them. A value outside its
// range is worded alike in every section:
//   demo.toml:4:12: sockets.max_open = 0 is outside 1..1024
//   demo.toml:3:14: panel.color_bits = 20 is not one of 16, 24, 32

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "panelsim/project/toml_reader.h"

namespace panelsim {

enum class KeyKind { kInteger, kNumber, kString, kBoolean, kChoice, kStrings, kTable, kArray };

// The integers that a key takes inside its range, when it takes only some ("16, 24 or 32").
struct ValueSet {
  const int64_t* values = nullptr;
  size_t count = 0;
  constexpr ValueSet() = default;
  template <size_t N>
  constexpr ValueSet(const int64_t (&list)[N]) : values(list), count(N) {}  // NOLINT: a list converts
  const int64_t* begin() const { return values; }
  const int64_t* end() const { return values + count; }
};

struct KeyRow {
  std::string_view key;
  KeyKind kind = KeyKind::kString;
  bool required = false;
  int64_t fallback = 0;        // kInteger, kNumber; kBoolean: 0 or 1
  int64_t lowest = 0;          // kInteger, kNumber: the range
  int64_t highest = 0;
  ValueSet only;               // kInteger: the values it takes, if not all of the range
  std::string_view range_note; // kInteger: the range in words, where it depends on other keys
  std::string_view text;       // kString: the default ("" for none); kChoice: the default name
  std::string_view choices;    // kChoice: the names it takes, separated by '|'
  std::string_view default_note;  // the default in words, where it depends on the file
  std::string_view variant;    // a key of only one kind of the section ("tcp"), else empty
  std::string_view doc;        // one line for the docs
};

// What every row has: its key, its kind and its line of doc.
constexpr KeyRow key_row(std::string_view key, KeyKind kind, std::string_view doc) {
  KeyRow row;
  row.key = key;
  row.kind = kind;
  row.doc = doc;
  return row;
}

constexpr KeyRow integer_key(std::string_view key, int64_t fallback, int64_t lowest, int64_t highest,
                             std::string_view doc, ValueSet only = {}) {
  KeyRow row = key_row(key, KeyKind::kInteger, doc);
  row.fallback = fallback;
  row.lowest = lowest;
  row.highest = highest;
  row.only = only;
  return row;
}
// An integer whose bounds the reader works out from other keys; `lowest`..`highest` hold for
// every file, `range_note` says the rest.
constexpr KeyRow bounded_integer_key(std::string_view key, bool required, int64_t fallback, int64_t lowest,
                                     int64_t highest, std::string_view range_note, std::string_view doc) {
  KeyRow row = integer_key(key, fallback, lowest, highest, doc);
  row.required = required;
  row.range_note = range_note;
  return row;
}
constexpr KeyRow number_key(std::string_view key, int64_t fallback, int64_t lowest, int64_t highest,
                            std::string_view doc) {
  KeyRow row = integer_key(key, fallback, lowest, highest, doc);
  row.kind = KeyKind::kNumber;
  return row;
}
constexpr KeyRow string_key(std::string_view key, std::string_view fallback, std::string_view doc) {
  KeyRow row = key_row(key, KeyKind::kString, doc);
  row.text = fallback;
  return row;
}
constexpr KeyRow required_string_key(std::string_view key, std::string_view doc) {
  KeyRow row = string_key(key, "", doc);
  row.required = true;
  return row;
}
constexpr KeyRow boolean_key(std::string_view key, bool fallback, std::string_view doc) {
  KeyRow row = key_row(key, KeyKind::kBoolean, doc);
  row.fallback = fallback ? 1 : 0;
  return row;
}
// `fallback` empty: the key is required.
constexpr KeyRow choice_key(std::string_view key, std::string_view choices, std::string_view fallback,
                            std::string_view doc) {
  KeyRow row = key_row(key, KeyKind::kChoice, doc);
  row.required = fallback.empty();
  row.choices = choices;
  row.text = fallback;
  return row;
}
constexpr KeyRow strings_key(std::string_view key, std::string_view doc) {
  KeyRow row = key_row(key, KeyKind::kStrings, doc);
  return row;
}
constexpr KeyRow table_key(std::string_view key, bool required, std::string_view doc) {
  KeyRow row = key_row(key, KeyKind::kTable, doc);
  row.required = required;
  return row;
}
constexpr KeyRow array_key(std::string_view key, std::string_view doc) {
  KeyRow row = table_key(key, false, doc);
  row.kind = KeyKind::kArray;
  return row;
}
// The row with its default in words ("the file's name").
constexpr KeyRow with_default_note(KeyRow row, std::string_view note) {
  row.default_note = note;
  return row;
}
// The row as a key of one kind of the section only ("tcp" devices).
constexpr KeyRow of_variant(KeyRow row, std::string_view variant) {
  row.variant = variant;
  return row;
}

// The rows of one section.
class KeyRows {
 public:
  template <size_t N>
  constexpr KeyRows(const KeyRow (&rows)[N]) : rows_(rows), count_(N) {}  // NOLINT: a table converts
  constexpr const KeyRow* begin() const { return rows_; }
  constexpr const KeyRow* end() const { return rows_ + count_; }
  constexpr size_t size() const { return count_; }

  // The row of `key`; throws std::logic_error when the section has none (a mistake of the code).
  constexpr const KeyRow& operator[](std::string_view key) const {
    for (size_t i = 0; i < count_; ++i) {
      if (rows_[i].key == key) return rows_[i];
    }
    throw std::logic_error("no such key in the section's table");
  }
  // The keys, in the table's order; with `variant`, those common to all kinds and those of it.
  std::vector<std::string_view> keys() const;
  std::vector<std::string_view> keys_of(std::string_view variant) const;

 private:
  const KeyRow* rows_;
  size_t count_;
};

// A top-level section of the project file: its name, its heading as the docs write it
// ("[[area]]", "[modbus.NAME]") and its keys (of each table under it, for a section of tables).
struct KeySection {
  std::string_view name;
  std::string_view heading;
  KeyRows rows;
};

// The default of `key` of a section: for the settings that a section fills.
constexpr int64_t default_of(KeyRows rows, std::string_view key) { return rows[key].fallback; }
constexpr std::string_view default_text_of(KeyRows rows, std::string_view key) { return rows[key].text; }

// Readers of a key of `table` by its row; `section` names the section in messages as the file
// writes it, without brackets ("panel", "modbus.plc", "area 'LW'"): "SECTION.KEY = V is outside
// LO..HI". An absent key gives the row's default, or "SECTION needs 'KEY'" when it is required.
int64_t read_integer(const TomlReader& r, const toml::table& table, const std::string& section,
                     const KeyRow& row);
// The same within `lowest`..`highest`, bounds that depend on other keys (the row's range_note).
int64_t read_integer(const TomlReader& r, const toml::table& table, const std::string& section,
                     const KeyRow& row, int64_t lowest, int64_t highest);
double read_number(const TomlReader& r, const toml::table& table, const std::string& section,
                   const KeyRow& row);
std::string read_string(const TomlReader& r, const toml::table& table, const std::string& section,
                        const KeyRow& row);
bool read_boolean(const TomlReader& r, const toml::table& table, const std::string& section,
                  const KeyRow& row);
// The name of the row's choices that the key holds (or the default name).
std::string read_choice(const TomlReader& r, const toml::table& table, const std::string& section,
                        const KeyRow& row);
std::vector<std::string> read_strings(const TomlReader& r, const toml::table& table,
                                      const std::string& section, const KeyRow& row);

// The key of `row`, which must be there: "WHERE needs 'KEY'" (with the names of a choice) when it
// is not. `where` names the table as the message should ("[modbus.plc]").
const toml::node& require_key(const TomlReader& r, const toml::table& table, const std::string& where,
                              const KeyRow& row);

// The section's table for the docs: a header row and one row a key,
//   | Key | Type | Default | Range | Meaning |
std::string key_table_markdown(KeyRows rows);

}  // namespace panelsim

#endif
