#include "panelsim/services/io_config.h"

#include "panelsim/project/project_error.h"
#include "panelsim/project/toml_reader.h"

namespace panelsim::io_config {
namespace {

// Every node of a parsed project file carries the file's path: the name is only a fallback.
const TomlReader kReader("project", &raise_project_error);

// A section the file does not have reads as an empty one: each key then has its row's default.
const toml::table& or_empty(const toml::table* table) {
  static const toml::table kNone;
  return table != nullptr ? *table : kNone;
}

}  // namespace

const toml::table* section(const toml::table& project, std::string_view name) {
  return kReader.table_at(project, name, "[" + std::string(name) + "]");
}

void only_keys(const toml::table* table, const std::string& section, KeyRows rows) {
  if (table != nullptr) kReader.only_keys(*table, "[" + section + "]", rows.keys());
}

int64_t integer(const toml::table* table, const std::string& section, const KeyRow& row) {
  return read_integer(kReader, or_empty(table), section, row);
}

std::string text(const toml::table* table, const std::string& section, const KeyRow& row) {
  return read_string(kReader, or_empty(table), section, row);
}

std::vector<std::string> texts(const toml::table* table, const std::string& section, const KeyRow& row) {
  return read_strings(kReader, or_empty(table), section, row);
}

std::string one_of(const toml::table* table, const std::string& section, const KeyRow& row) {
  return read_choice(kReader, or_empty(table), section, row);
}

}  // namespace panelsim::io_config
