/*
 * Compares a table's keys with the list its reader takes and words the first mismatch. It reports
 * by return value, leaving the caller to raise the error at the node handed back.
 */
#include "panelsim/project/known_keys.h"

#include <algorithm>

#include "panelsim/text/input_excerpt.h"
#include "panelsim/text/nearest_name.h"

namespace panelsim {
namespace {

// The nearest known key when the unknown one looks like a slip, else the whole list.
std::string hint(std::string_view key, const std::vector<std::string_view>& known) {
  if (std::string near = did_you_mean(key, known); !near.empty()) return near;
  std::string list;
  for (const std::string_view name : known) list += (list.empty() ? "" : ", ") + std::string(name);
  return " (it takes " + list + ")";
}

}  // namespace

std::optional<UnknownKey> find_unknown_key(const toml::table& table, std::string_view where,
                                           const std::vector<std::string_view>& known) {
  // toml::table iterates in key order, so of several unknown keys the first by name is reported,
  // not the first in the file.
  for (const auto& [key, value] : table) {
    if (std::find(known.begin(), known.end(), key.str()) != known.end()) continue;
    // The node pointer refers into the table and is valid only while that lives.
    return UnknownKey{&value, "unknown key " + input_excerpt(key.str()) + " in " +
                                  std::string(where) + hint(key.str(), known)};
  }
  return std::nullopt;
}

}  // namespace panelsim
