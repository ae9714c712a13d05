/*
 * Decides which file a data service opens. A path set in the service's section is checked, then
 * resolved by the same function that keeps confined contexts inside the project folder; without
 * one, a default name in that folder is built.
 */
#include "panelsim/services/project_paths.h"

#include <vector>

#include "panelsim/project/project_error.h"
#include "panelsim/services/io_config.h"

namespace panelsim {

std::filesystem::path confine(const ServiceContext& context, const std::filesystem::path& path) {
  if (!context.confined) return path.is_relative() ? context.project_dir / path : path;
  bool escapes = path.is_absolute() || path.has_root_name();
  // Normalizing first means only a ".." that really climbs out counts: "a/../b.db" becomes "b.db"
  // and stays, while "a/../../b.db" becomes "../b.db" and escapes.
  for (const auto& part : path.lexically_normal()) escapes = escapes || part == "..";
  if (!escapes) return context.project_dir / path.lexically_normal();
  // Outside the folder: the file of that name in it. A name of nothing but dots keeps no file.
  std::filesystem::path name = path.lexically_normal().filename();
  if (name.empty() || name == "." || name == "..") name = "file";
  return context.project_dir / name;
}

std::filesystem::path data_file_path(const ServiceContext& context, std::string_view section, KeyRows keys,
                                     std::string_view key, std::string_view default_suffix) {
  const std::string name_of_section(section);
  if (const toml::table* table = io_config::section(context.project, section)) {
    io_config::only_keys(table, name_of_section, keys);
    if (const toml::node* node = table->get(key)) {
      const std::string text = io_config::text(table, name_of_section, keys[key]);
      if (text.empty()) project_error_at(*node, name_of_section + "." + std::string(key) + " must be a non-empty string");
      // Must come before confine(), which would turn the name into an ordinary file path in the
      // project folder.
      if (text == ":memory:") return text;
      return confine(context, text);
    }
  }
  // Reached when the section is absent and also when it exists without the key.
  const std::string name = context.project_name.empty() ? "project" : context.project_name;
  return context.project_dir / (name + std::string(default_suffix));
}

}  // namespace panelsim
