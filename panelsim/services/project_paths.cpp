#include "panelsim/services/project_paths.h"

#include "panelsim/core/input_excerpt.h"
#include "panelsim/core/project_error.h"

namespace panelsim {

std::filesystem::path data_file_path(const ServiceContext& context, std::string_view section,
                                     std::string_view key, std::string_view default_suffix,
                                     std::initializer_list<std::string_view> other_keys) {
  const toml::node* table_node = context.project.get(section);
  if (table_node != nullptr) {
    const toml::table* table = table_node->as_table();
    if (table == nullptr)
      project_error_at(*table_node, "[" + std::string(section) + "] must be a table");
    for (const auto& [name, value] : *table) {
      bool known = name.str() == key;
      std::string takes = "'" + std::string(key) + "'";
      for (const std::string_view other : other_keys) {
        known = known || name.str() == other;
        takes += ", '" + std::string(other) + "'";
      }
      if (!known) {
        project_error_at(value, "[" + std::string(section) + "] has no key " + input_excerpt(name.str()) +
                                    " (it takes " + takes + ")");
      }
    }
    if (const toml::node* node = table->get(key)) {
      const auto text = node->value_exact<std::string>();
      if (!text || text->empty())
        project_error_at(*node, std::string(key) + " must be a non-empty string");
      if (*text == ":memory:") return *text;
      const std::filesystem::path path = *text;
      return path.is_relative() ? context.project_dir / path : path;
    }
  }
  const std::string name = context.project_name.empty() ? "project" : context.project_name;
  return context.project_dir / (name + std::string(default_suffix));
}

}  // namespace panelsim
