#ifndef PANELSIM_PROJECT_FILE_H
#define PANELSIM_PROJECT_FILE_H

// The project file that a user writes by hand (TOML): the panel, the Modbus devices, the register
// areas, the macros
// with their variable bindings, initial register values and where output goes. The format is
// described in docs/panelsim.md; every error names the file, line and column.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "panelsim/project/modbus_device.h"
#include "panelsim/project/project_error.h"
#include "panelsim/project/project_keys.h"
#include "panelsim/project/project_limits.h"
#include "panelsim/project/run_limits.h"

#include "panelsim/registers/register_bank.h"
#include "panelsim/registers/register_values.h"

namespace panelsim {

struct PanelConfig {
  int32_t width = static_cast<int32_t>(default_of(kPanelKeys, "width"));
  int32_t height = static_cast<int32_t>(default_of(kPanelKeys, "height"));
  int32_t color_bits = static_cast<int32_t>(default_of(kPanelKeys, "color_bits"));
  int32_t pixel_bits = static_cast<int32_t>(default_of(kPanelKeys, "pixel_bits"));
  bool blue_high = default_text_of(kPanelKeys, "channel_order") == "bgr";
};

// A macro variable: `length` elements of `area` from element `first`.
struct VariableBinding {
  std::string name;
  std::string area;
  uint32_t first = 0;
  uint32_t length = 0;
};

struct MacroConfig {
  std::string name;                   // the key under [macros]
  std::filesystem::path plugin;       // as written; resolved against the plug-in folder
  std::string id;                     // the macro ID the plug-in must carry
  std::vector<VariableBinding> variables;
};

struct InitialValues {
  std::string area;
  uint32_t first = 0;
  std::vector<RegisterValue> values;
};

struct OutputConfig {
  std::filesystem::path dir{default_text_of(kOutputKeys, "dir")};  // relative to the project folder
  std::filesystem::path frames;        // empty: <dir>/frames
  std::filesystem::path trace;         // empty: no trace
};

struct Project {
  std::filesystem::path file;
  std::filesystem::path dir;           // folder of the file
  std::string name;
  std::filesystem::path plugin_dir;    // resolved against `dir`
  PanelConfig panel;
  std::vector<ModbusDevice> modbus_devices;  // [modbus.NAME], in file order
  std::vector<RegisterArea> areas;     // bytes zero-filled, initial values applied
  std::vector<MacroConfig> macros;
  std::vector<InitialValues> initial;
  OutputConfig output;
  RunLimitSettings run;                // [run]: the project's limits of each top-level run
  toml::table table;                   // the whole file, for the services' own sections
};

// Reads and checks a project file. Throws ProjectError.
Project load_project(const std::filesystem::path& file);
// The same from text; `file` is only used in messages and to resolve relative paths.
Project parse_project(const std::string& text, const std::filesystem::path& file);

}  // namespace panelsim

#endif
