/*
 * Reads single values out of a parsed TOML tree: a getter checks the node's type, then hands back
 * its value, reference or index. The *_at getters look up a key first and pass a node they find to
 * the plain getter, so a wrong type is an error even where the key may be absent. Tables and
 * arrays come back as references into the caller's tree, which must outlive them. Mistakes end in
 * raise_, and the getters rely on it never returning.
 */
#include "panelsim/project/toml_reader.h"

#include <cstdlib>

#include "panelsim/text/input_excerpt.h"
#include "panelsim/project/known_keys.h"
#include "panelsim/text/nearest_name.h"

namespace panelsim {

void TomlReader::fail(const toml::source_region& where, const std::string& message) const {
  const std::string file = where.path ? *where.path : file_;
  raise_(file + ":" + std::to_string(where.begin.line) + ":" + std::to_string(where.begin.column) +
         ": " + message);
  // The compiler cannot know that a function pointer throws, and returning from a [[noreturn]]
  // function is undefined behaviour, so a callback that does return ends the process here.
  std::abort();  // Raise throws
}

void TomlReader::fail(const toml::node& node, const std::string& message) const {
  fail(node.source(), message);
}

void TomlReader::fail_file(const std::string& message) const {
  raise_(file_ + ": " + message);
  std::abort();
}

void TomlReader::only_keys(const toml::table& table, const std::string& where,
                           const std::vector<std::string_view>& known) const {
  if (const auto unknown = find_unknown_key(table, where, known)) fail(*unknown->at, unknown->message);
}

const toml::table& TomlReader::table(const toml::node& node, const std::string& what) const {
  if (!node.is_table()) fail(node, what + " must be a table");
  return *node.as_table();
}

const toml::array& TomlReader::array(const toml::node& node, const std::string& what) const {
  if (!node.is_array()) fail(node, what + " must be an array");
  return *node.as_array();
}

std::string TomlReader::string(const toml::node& node, const std::string& what) const {
  if (!node.is_string()) fail(node, what + " must be a string");
  return node.as_string()->get();
}

std::string TomlReader::printable(const toml::node& node, const std::string& what) const {
  const std::string text = string(node, what);
  // Any difference from the bounded_text() form means the text would not show as it is, so it is
  // refused rather than altered.
  if (bounded_text(text, SIZE_MAX) != text) {
    fail(node, what + " = " + input_excerpt(text) + " holds a control character (in a \"...\" string a backslash "
                                                    "starts an escape: write paths with / or in '...')");
  }
  return text;
}

int64_t TomlReader::integer(const toml::node& node, const std::string& what, int64_t lowest,
                            int64_t highest) const {
  if (!node.is_integer()) fail(node, what + " must be an integer");
  const int64_t value = node.as_integer()->get();
  // Both ends are allowed: with 0..65535, 65535 passes and 70000 is refused.
  if (value < lowest || value > highest) {
    fail(node, what + " = " + std::to_string(value) + " is outside " + std::to_string(lowest) +
                   ".." + std::to_string(highest));
  }
  return value;
}

double TomlReader::number(const toml::node& node, const std::string& what) const {
  // An integer is taken too, so 2 reads as 2.0; beyond 2^53 the conversion may round. No range is
  // checked: TOML's inf and nan pass through.
  if (node.is_integer()) return static_cast<double>(node.as_integer()->get());
  if (!node.is_floating_point()) fail(node, what + " must be a number");
  return node.as_floating_point()->get();
}

bool TomlReader::boolean(const toml::node& node, const std::string& what) const {
  if (!node.is_boolean()) fail(node, what + " must be true or false");
  return node.as_boolean()->get();
}

std::vector<std::string> TomlReader::strings(const toml::node& node, const std::string& what) const {
  std::vector<std::string> out;
  // Each item is passed as its own node, so a wrong one is reported at its own place in the array.
  for (const toml::node& item : array(node, what)) out.push_back(string(item, what + " items"));
  return out;
}

// Compares exactly, case included, and returns the first match: with names a, b, c the text b
// gives 1. choice() uses the index to pick from its list, so `names` must keep that list's order.
size_t TomlReader::name(const toml::node& node, const std::string& what,
                        const std::vector<std::string_view>& names) const {
  const std::string text = string(node, what);
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return i;
  }
  std::string list;
  for (const std::string_view known : names) list += (list.empty() ? "" : ", ") + std::string(known);
  fail(node, what + " = " + input_excerpt(text) + " is not one of " + list + did_you_mean(text, names));
}

const toml::node& TomlReader::required(const toml::table& table, const toml::node& place,
                                       const char* key, const std::string& where,
                                       const std::string& hint) const {
  const toml::node* node = table.get(key);
  // An absent key has no node to point at, so the caller picks the place to report.
  if (node == nullptr) fail(place, where + " needs '" + key + "'" + (hint.empty() ? "" : ", " + hint));
  return *node;
}

const toml::table* TomlReader::table_at(const toml::table& parent, std::string_view key,
                                        const std::string& what) const {
  const toml::node* node = parent.get(key);
  return node == nullptr ? nullptr : &table(*node, what);
}

int64_t TomlReader::integer_at(const toml::table& table, std::string_view key,
                               const std::string& what, int64_t fallback, int64_t lowest,
                               int64_t highest) const {
  const toml::node* node = table.get(key);
  // The fallback is not checked against the range, so with 0..100 a caller can pass -1 to mark an
  // absent key.
  return node == nullptr ? fallback : integer(*node, what, lowest, highest);
}

std::string TomlReader::string_at(const toml::table& table, std::string_view key,
                                  const std::string& what, const std::string& fallback) const {
  const toml::node* node = table.get(key);
  return node == nullptr ? fallback : string(*node, what);
}

bool TomlReader::boolean_at(const toml::table& table, std::string_view key, const std::string& what,
                            bool fallback) const {
  const toml::node* node = table.get(key);
  return node == nullptr ? fallback : boolean(*node, what);
}

std::vector<std::string> TomlReader::strings_at(const toml::table& table, std::string_view key,
                                                const std::string& what) const {
  const toml::node* node = table.get(key);
  // An absent key and an empty array both give an empty vector.
  return node == nullptr ? std::vector<std::string>{} : strings(*node, what);
}

}  // namespace panelsim
