#include "panelsim/services/io_config.h"

#include "panelsim/project/project_error.h"
#include "panelsim/project/toml_reader.h"

namespace panelsim::io_config {
namespace {

// Every node of a parsed project file carries the file's path: the name is only a fallback.
const TomlReader kReader("project", &raise_project_error);

}  // namespace

const toml::table* section(const toml::table& project, std::string_view name) {
  return kReader.table_at(project, name, "[" + std::string(name) + "]");
}

int64_t integer(const toml::table* table, std::string_view key, int64_t fallback, int64_t min,
                int64_t max) {
  if (table == nullptr) return fallback;
  return kReader.integer_at(*table, key, std::string(key), fallback, min, max);
}

std::string text(const toml::table* table, std::string_view key, const std::string& fallback) {
  if (table == nullptr) return fallback;
  return kReader.string_at(*table, key, std::string(key), fallback);
}

std::string printable(const toml::table* table, std::string_view key, const std::string& fallback) {
  if (table == nullptr) return fallback;
  return kReader.printable_at(*table, key, std::string(key), fallback);
}

std::vector<std::string> texts(const toml::table* table, std::string_view key) {
  if (table == nullptr) return {};
  return kReader.strings_at(*table, key, std::string(key));
}

std::string one_of(const toml::table* table, std::string_view key, std::string_view fallback,
                   const std::vector<std::string_view>& names) {
  const toml::node* node = table == nullptr ? nullptr : table->get(key);
  if (node == nullptr) return std::string(fallback);
  return std::string(names[kReader.name(*node, std::string(key), names)]);
}

bool flag(const toml::table* table, std::string_view key, bool fallback) {
  if (table == nullptr) return fallback;
  return kReader.boolean_at(*table, key, std::string(key), fallback);
}

}  // namespace panelsim::io_config
