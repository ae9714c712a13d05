/*
 * Throws a ProjectError whose text starts with the file, line and column that the TOML node came
 * from.
 */
#include "panelsim/core/project_error.h"

namespace panelsim {

void project_error_at(const toml::node& node, const std::string& message) {
  const toml::source_region& where = node.source();
  // The path pointer is null when the text was parsed without a name.
  const std::string file = where.path ? *where.path : std::string("project");
  throw ProjectError(file + ":" + std::to_string(where.begin.line) + ":" +
                     std::to_string(where.begin.column) + ": " + message);
}

}  // namespace panelsim
