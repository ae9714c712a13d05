#ifndef PANELSIM_SERVICES_PROJECT_PATHS_H
#define PANELSIM_SERVICES_PROJECT_PATHS_H

// Where the data services keep their files: a path key of the service's own section of the
// project file, or a default file beside the project named after it.

#include <filesystem>
#include <string>
#include <string_view>

#include "panelsim/dispatch/service.h"
#include "panelsim/project/key_table.h"

namespace panelsim {

// `[section] key` resolved against the project folder; when absent,
// "<project folder>/<project name><default_suffix>", where the project name is the context's
// (`[project] name`, else the project file's stem), or "project" when that is empty. Throws
// ProjectError when the key is not a non-empty string or the section holds a key that none of
// `keys` (the section's table, service_keys.h) names. ":memory:" is kept as it is (an in-memory SQLite database). In a confined context
// (a scenario case) the path is confine()d.
// `path` of the project resolved against the project folder. In a confined context a path that
// would leave the folder (absolute, or with a ".." component) becomes the file of its name in the
// folder: "/var/lib/plant.sqlite" and "../shared/plant.sqlite" both become
// "<folder>/plant.sqlite", so that a scenario case never reads or writes the project's real files.
std::filesystem::path confine(const ServiceContext& context, const std::filesystem::path& path);

std::filesystem::path data_file_path(const ServiceContext& context, std::string_view section, KeyRows keys,
                                     std::string_view key, std::string_view default_suffix);

}  // namespace panelsim

#endif
