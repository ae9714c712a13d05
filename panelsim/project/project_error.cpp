/*
 * Both functions end in a thrown ProjectError; the one given a node goes through TomlReader::fail
 * for its place.
 */
#include "panelsim/project/project_error.h"

#include "panelsim/project/toml_reader.h"

namespace panelsim {

void raise_project_error(const std::string& message) { throw ProjectError(message); }

void project_error_at(const toml::node& node, const std::string& message) {
  TomlReader("project", &raise_project_error).fail(node, message);
}

}  // namespace panelsim
