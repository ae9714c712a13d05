#ifndef PANELSIM_SERVICES_SERVICE_KEYS_H
#define PANELSIM_SERVICES_SERVICE_KEYS_H

// The keys of the services' own sections of the project file, one table a section
// (project/key_table.h): what each reader takes, its defaults and bounds. docs/panelsim.md shows
// every table, and the test KeyTables holds it to these rows.

#include <cstdint>

#include "panelsim/project/key_table.h"
#include "panelsim/services/io_words.h"

namespace panelsim {

// [database]
inline constexpr KeyRow kDatabaseKeys[] = {
    with_default_note(string_key("path", "", "the SQLite file, from the project file's folder; \":memory:\" for none"),
                      "<project name>.sqlite"),
    integer_key("max_time_ms", 5000, 1, 3600 * 1000, "how long the SQL of one request may run"),
    integer_key("max_result_bytes", int64_t{64} << 20, 1024, int64_t{1} << 30,
                "bytes that the live result tables may hold together"),
};

// [retentive]
inline constexpr KeyRow kRetentiveKeys[] = {
    with_default_note(string_key("state_file", "", "where the retentive areas are kept, from the project file's folder"),
                      "<project name>.state.sqlite"),
};

// [sockets]
inline constexpr KeyRow kSocketKeys[] = {
    string_key("listen_address", "127.0.0.1", "where a listener binds when the macro gives no address (numeric)"),
    strings_key("allow_listen", "numeric addresses besides loopback that a listener may bind"),
    integer_key("timeout_ms", 2000, 0, io_words::kMaxTimeoutMs,
                "connect, accept, send; \"RecvSocket\" with a negative timeout"),
    integer_key("max_open", 32, 1, 1024, "sockets open at once"),
};

// [ports.N]
inline constexpr KeyRow kPortKeys[] = {
    choice_key("kind", "pty|serial", "pty", "a pseudo-terminal, or a serial device"),
    with_default_note(string_key("device", "", "serial: the serial device (\"/dev/ttyUSB0\")"), "required for serial"),
    integer_key("timeout_ms", 2000, 0, io_words::kMaxTimeoutMs, "writing; \"Inport\" with a negative timeout"),
};

// The services' sections, which the services read themselves.
inline constexpr KeySection kServiceSections[] = {
    {"database", "[database]", kDatabaseKeys},
    {"retentive", "[retentive]", kRetentiveKeys},
    {"sockets", "[sockets]", kSocketKeys},
    {"ports", "[ports.N]", kPortKeys},
};

}  // namespace panelsim

#endif
