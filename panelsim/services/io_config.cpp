#include "panelsim/services/io_config.h"

#include "panelsim/core/project_error.h"

namespace panelsim::io_config {

const toml::table* section(const toml::table& project, std::string_view name) {
  const toml::node* node = project.get(name);
  if (node == nullptr) return nullptr;
  if (!node->is_table()) project_error_at(*node, "[" + std::string(name) + "] must be a table");
  return node->as_table();
}

int64_t integer(const toml::table* table, std::string_view key, int64_t fallback, int64_t min,
                int64_t max) {
  const toml::node* node = table == nullptr ? nullptr : table->get(key);
  if (node == nullptr) return fallback;
  const auto value = node->value_exact<int64_t>();
  if (!value || *value < min || *value > max) {
    project_error_at(*node, std::string(key) + " must be an integer from " + std::to_string(min) +
                                " to " + std::to_string(max));
  }
  return *value;
}

std::string text(const toml::table* table, std::string_view key, const std::string& fallback) {
  const toml::node* node = table == nullptr ? nullptr : table->get(key);
  if (node == nullptr) return fallback;
  const auto value = node->value_exact<std::string>();
  if (!value) project_error_at(*node, std::string(key) + " must be a string");
  return *value;
}

std::vector<std::string> texts(const toml::table* table, std::string_view key) {
  std::vector<std::string> out;
  const toml::node* node = table == nullptr ? nullptr : table->get(key);
  if (node == nullptr) return out;
  const toml::array* array = node->as_array();
  if (array == nullptr) project_error_at(*node, std::string(key) + " must be an array of strings");
  for (const toml::node& element : *array) {
    const auto value = element.value_exact<std::string>();
    if (!value) project_error_at(element, std::string(key) + " must hold strings only");
    out.push_back(*value);
  }
  return out;
}

bool flag(const toml::table* table, std::string_view key, bool fallback) {
  const toml::node* node = table == nullptr ? nullptr : table->get(key);
  if (node == nullptr) return fallback;
  const auto value = node->value_exact<bool>();
  if (!value) project_error_at(*node, std::string(key) + " must be true or false");
  return *value;
}

}  // namespace panelsim::io_config
