#ifndef PANELSIM_SERVICES_IO_CONFIG_H
#define PANELSIM_SERVICES_IO_CONFIG_H

// Reading the services' own sections of the project file by their key tables (project/
// key_table.h), through the one TOML reader of project/toml_reader.h and with its messages
// ("sockets.max_open = 0 is outside 1..1024"). Every mistake is a ProjectError whose message
// starts with "file:line:column: " (project_error_at of project_error.h), like the project file's
// own errors.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "panelsim/project/key_table.h"

namespace panelsim::io_config {

// The table under `name`, or nullptr when the file has none. Throws when `name` is not a table.
const toml::table* section(const toml::table& project, std::string_view name);

// Throws at the first key of `table` (if any) that none of `rows` names; `section` names the
// section in the message without brackets ("sockets", "ports.1").
void only_keys(const toml::table* table, const std::string& section, KeyRows rows);

// The key of `row` in `table`; its default when `table` is null or lacks it. `section` names the
// section in messages without brackets ("sockets", "ports.1").
int64_t integer(const toml::table* table, const std::string& section, const KeyRow& row);
std::string text(const toml::table* table, const std::string& section, const KeyRow& row);
std::vector<std::string> texts(const toml::table* table, const std::string& section, const KeyRow& row);
// One of the row's choices.
std::string one_of(const toml::table* table, const std::string& section, const KeyRow& row);

}  // namespace panelsim::io_config

#endif
