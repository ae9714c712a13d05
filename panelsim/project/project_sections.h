#ifndef PANELSIM_PROJECT_PROJECT_SECTIONS_H
#define PANELSIM_PROJECT_PROJECT_SECTIONS_H

// The top-level sections of a project file. The core reads some; the services read their own.
// A section that nobody reads is a mistake (a misspelled name would otherwise be ignored), so it
// is refused like an unknown key.

#include <string_view>
#include <vector>

#include <toml++/toml.h>

namespace panelsim {

// The sections that the project file reads itself: those of kProjectSections (project_keys.h).
const std::vector<std::string_view>& core_sections();

// Throws ProjectError ("file:line:column: unknown section [databse] (did you mean
// [database]?)") at the first top-level key of `project` that is none of `known`.
void refuse_unknown_sections(const toml::table& project, const std::vector<std::string_view>& known);

}  // namespace panelsim

#endif
