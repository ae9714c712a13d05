#ifndef PANELSIM_PROJECT_PROJECT_KEYS_H
#define PANELSIM_PROJECT_PROJECT_KEYS_H

// The keys of the sections that the project file reads itself, one table a section (key_table.h).
// The services' sections have their tables next to their readers (services/*.h); docs/panelsim.md
// shows every table, and the test KeyTables holds it to these rows.

#include <cstdint>
#include <limits>

#include "panelsim/project/key_table.h"
#include "panelsim/project/project_limits.h"
#include "panelsim/project/run_limits.h"

namespace panelsim {

inline constexpr int64_t kMaxScreenSide = 4096;
inline constexpr int64_t kPixelBitValues[] = {16, 24, 32};
inline constexpr int64_t kElementSizes[] = {1, 2, 4};
// The rates that a serial line can be set to.
inline constexpr int64_t kBauds[] = {300,    600,    1200,   2400,   4800,   9600,    19200,  38400,
                              57600,  115200, 230400, 460800, 500000, 576000,  921600, 1000000};
// The unit of a tcp device that ignores the unit, besides 0..247.
inline constexpr int64_t kTcpUnitIgnored = 255;

// [project]
inline constexpr KeyRow kProjectKeys[] = {
    with_default_note(string_key("name", "", "the project's name in the summary and the services' file names"),
                      "the file's name without .toml"),
    string_key("plugin_dir", ".", "the folder of the plug-ins, from the project file's folder"),
};

// [panel]
inline constexpr KeyRow kPanelKeys[] = {
    integer_key("width", 800, 1, kMaxScreenSide, "screen width in pixels"),
    integer_key("height", 480, 1, kMaxScreenSide, "screen height in pixels"),
    integer_key("color_bits", 16, 1, 32, "what \"LoadSysInfo\" reports", kPixelBitValues),
    integer_key("pixel_bits", 16, 1, 32, "16: 5-6-5 pixels, 24 or 32: 8-8-8", kPixelBitValues),
    choice_key("channel_order", "rgb|bgr", "rgb", "rgb: red in the high bits, bgr: blue"),
};

// [[area]]
inline constexpr KeyRow kAreaKeys[] = {
    required_string_key("name", "the area's name, unique in the project"),
    integer_key("element_size", 2, 1, 4, "bytes of one element", kElementSizes),
    bounded_integer_key("elements", true, 0, 1, kMaxAreaBytes, "1..268435456 / element_size",
                        "number of elements (the area holds at most 256 MiB)"),
    choice_key("word_order", "little|big", "little", "byte order of 16-bit words"),
    choice_key("dword_order", "little|big|word-swapped", "little", "byte order of 32-bit integers"),
    choice_key("float_order", "little|big|word-swapped", "little", "byte order of floats"),
    boolean_key("retentive", false, "kept across sessions by the retentive service"),
    table_key("modbus", false, "the area lives on a Modbus device: { device, table, first } (below)"),
};

// An area's `modbus = { device, table, first }`.
inline constexpr KeyRow kAreaModbusKeys[] = {
    required_string_key("device", "the name of a [modbus.NAME] section"),
    choice_key("table", "holding|input|coils|discrete", "", "the device's table (input and discrete are read-only)"),
    integer_key("first", 0, 0, 65535, "the device address of element 0"),
};

// [macros.NAME]
inline constexpr KeyRow kMacroKeys[] = {
    with_default_note(string_key("plugin", "", "the plug-in, in plugin_dir"), "NAME.so"),
    required_string_key("id", "the macro ID that the plug-in must carry"),
    table_key("variables", false, "the macro's variables: [macros.NAME.variables]"),
    array_key("triggers", "what starts the macro on the panel (Triggers)"),
};

// A variable of [macros.NAME.variables]: "1" = { area, first, length }.
inline constexpr KeyRow kVariableKeys[] = {
    required_string_key("area", "the area that holds the variable"),
    bounded_integer_key("first", false, 0, 0, kMaxAreaBytes - 1, "0..elements - 1 of the area",
                        "the area's element of the variable's element 0"),
    bounded_integer_key("length", true, 0, 1, kMaxAreaBytes, "1..the elements from first",
                        "number of elements"),
};

// [[init]]
inline constexpr KeyRow kInitKeys[] = {
    required_string_key("area", "the area to set (not one of a Modbus device)"),
    bounded_integer_key("first", false, 0, 0, kMaxAreaBytes - 1, "0..elements - 1 of the area",
                        "the first element set"),
    array_key("values", "one number per element, in the area's order for its size"),
    array_key("dwords", "instead of values: 32-bit integers, in the dword order"),
};

// [output]
inline constexpr KeyRow kOutputKeys[] = {
    string_key("dir", "out", "the output folder, from the project file's folder"),
    with_default_note(string_key("frames", "", "the PNG frames' folder, from dir"), "<dir>/frames"),
    string_key("trace", "", "the trace file, from dir; none: no trace"),
};

// [run]: the limits of each top-level run (run_limits.h says which setting wins).
inline constexpr KeyRow kRunKeys[] = {
    number_key("timeout", kDefaultRunTimeoutSeconds, 0, kMaxRunTimeoutSeconds,
               "seconds (fractions allowed) a run may take; 0: no limit"),
    bounded_integer_key("max_requests", false, 0, 0, std::numeric_limits<int64_t>::max(), "0 or more",
                        "requests a run may send; 0: no limit"),
};

// [modbus.NAME]: a device; the keys of one transport are refused on the other.
inline constexpr KeyRow kModbusDeviceKeys[] = {
    choice_key("transport", "tcp|rtu", "", "how the device is reached"),
    of_variant(required_string_key("host", "the controller's name or address"), "tcp"),
    of_variant(integer_key("port", 502, 1, 65535, "the controller's TCP port"), "tcp"),
    of_variant(required_string_key("serial", "the path of the serial device"), "rtu"),
    of_variant(integer_key("baud", 19200, 300, 1000000, "the line's rate", kBauds), "rtu"),
    of_variant(choice_key("parity", "none|even|odd", "none", "the line's parity"), "rtu"),
    of_variant(integer_key("data_bits", 8, 5, 8, "the line's data bits"), "rtu"),
    of_variant(integer_key("stop_bits", 1, 1, 2, "the line's stop bits"), "rtu"),
    bounded_integer_key("unit", false, 1, 0, 247, "0..247 (tcp also 255)", "the unit (slave) id of the requests"),
    integer_key("timeout_ms", 500, 1, 60000, "how long a request may take, to its answer's last byte"),
    integer_key("poll_ms", 100, 1, 3600000, "how often triggers and the live view read its areas"),
};

// The top-level sections that the project file reads itself, in the order of the docs. An area's
// `modbus` table and a macro's variables are tables inside them, with tables of their own above.
inline constexpr KeySection kProjectSections[] = {
    {"project", "[project]", kProjectKeys},     {"panel", "[panel]", kPanelKeys},
    {"area", "[[area]]", kAreaKeys},            {"macros", "[macros.NAME]", kMacroKeys},
    {"init", "[[init]]", kInitKeys},            {"output", "[output]", kOutputKeys},
    {"run", "[run]", kRunKeys},                 {"modbus", "[modbus.NAME]", kModbusDeviceKeys},
};

}  // namespace panelsim

#endif
