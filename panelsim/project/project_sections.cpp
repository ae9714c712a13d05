#include "panelsim/project/project_sections.h"

#include <algorithm>
#include <string>

#include "panelsim/text/input_excerpt.h"
#include "panelsim/text/nearest_name.h"
#include "panelsim/project/project_error.h"
#include "panelsim/project/project_keys.h"

namespace panelsim {
namespace {

// Where to point at: the node itself, or for a table made only by dotted headers ([ports.1]),
// which has no place of its own, its first entry.
const toml::node& place_of(const toml::node& node) {
  if (node.source().begin.line == 0 && node.is_table() && !node.as_table()->empty()) {
    return place_of(node.as_table()->cbegin()->second);
  }
  return node;
}

}  // namespace

const std::vector<std::string_view>& core_sections() {
  static const std::vector<std::string_view> kSections = [] {
    std::vector<std::string_view> names;
    for (const KeySection& section : kProjectSections) names.push_back(section.name);
    return names;
  }();
  return kSections;
}

void refuse_unknown_sections(const toml::table& project, const std::vector<std::string_view>& known) {
  for (const auto& [key, node] : project) {
    const std::string_view name = key.str();
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    // A key may hold any bytes: shown escaped unless it shows as it is.
    const std::string shown = shows_plainly(name) ? std::string(name) : input_excerpt(name);
    const bool array = node.is_array_of_tables();
    const char* open = array ? "[[" : "[";
    const char* close = array ? "]]" : "]";
    if (node.is_table() || array) {
      project_error_at(place_of(node), "unknown section " + std::string(open) + shown + close +
                                           did_you_mean(name, known, open, close));
    }
    project_error_at(node, "unknown top-level key " + (shows_plainly(name) ? "'" + shown + "'" : shown) +
                               did_you_mean(name, known, "[", "]"));
  }
}

}  // namespace panelsim
