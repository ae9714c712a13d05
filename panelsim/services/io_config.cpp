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

void only_keys(const toml::table* table, const std::string& section, KeyRows rows) {
  if (table != nullptr) kReader.only_keys(*table, "[" + section + "]", rows.keys());
}

int64_t integer(const toml::table* table, const std::string& section, const KeyRow& row) {
  return table == nullptr ? row.fallback : read_integer(kReader, *table, section, row);
}

std::string text(const toml::table* table, const std::string& section, const KeyRow& row) {
  return table == nullptr ? std::string(row.text) : read_string(kReader, *table, section, row);
}

std::vector<std::string> texts(const toml::table* table, const std::string& section, const KeyRow& row) {
  return table == nullptr ? std::vector<std::string>{} : read_strings(kReader, *table, section, row);
}

std::string one_of(const toml::table* table, const std::string& section, const KeyRow& row) {
  return table == nullptr ? std::string(row.text) : read_choice(kReader, *table, section, row);
}

bool flag(const toml::table* table, const std::string& section, const KeyRow& row) {
  return table == nullptr ? row.fallback != 0 : read_boolean(kReader, *table, section, row);
}

}  // namespace panelsim::io_config
