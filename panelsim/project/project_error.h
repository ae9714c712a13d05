#ifndef PANELSIM_PROJECT_ERROR_H
#define PANELSIM_PROJECT_ERROR_H

// Mistakes in a project file, reported alike by its reader and by the services that read their own
// sections.

#include <stdexcept>
#include <string>

#include <toml++/toml.h>

namespace panelsim {

// A mistake in the project file: the message starts with "file:line:column: ".
class ProjectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws ProjectError for a mistake at `node` of a parsed project file.
[[noreturn]] void project_error_at(const toml::node& node, const std::string& message);

// Throws ProjectError(message): the Raise of a TomlReader (toml_reader.h) of a project file.
[[noreturn]] void raise_project_error(const std::string& message);

}  // namespace panelsim

#endif
