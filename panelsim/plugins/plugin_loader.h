#ifndef PANELSIM_PLUGIN_LOADER_H
#define PANELSIM_PLUGIN_LOADER_H

// Loads macro plug-ins with dlopen and checks what they export: `macroID` (a version-4 macro ID
// that matches the project file), `g_Errno` and exactly one entry point. Plug-ins stay loaded
// until the simulator ends, or, given ResidentPlugins, for the rest of the process (their globals
// put back as they were after loading). Plug-ins of host builds get the device calls set with
// use_device_calls (the device seam, macro_runtime/device_calls.h).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "macro_runtime/device_calls.h"
#include "macro_runtime/host_call.h"
#include "panelsim/plugins/resident_plugins.h"

namespace panelsim {

using MainEntry = int (*)(HostCall host);
using SubEntry = int16_t (*)(HostCall host, int16_t arg);

struct LoadedPlugin {
  std::string name;              // the macro's name in the project file
  std::filesystem::path path;
  void* handle = nullptr;
  const char* id = nullptr;      // the plug-in's own macroID string (its read-only data)
  int32_t* error_word = nullptr; // the plug-in's g_Errno
  MainEntry main_entry = nullptr;
  SubEntry sub_entry = nullptr;  // exactly one of the two is set
  bool resident = false;         // kept loaded by ResidentPlugins, not closed with the loader
};

class PluginError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PluginLoader {
 public:
  PluginLoader() = default;
  PluginLoader(const PluginLoader&) = delete;
  PluginLoader& operator=(const PluginLoader&) = delete;
  ~PluginLoader();  // dlclose in reverse order

  // Loads `path` for the macro `name` that the project expects to carry `expected_id`. Throws
  // PluginError when the file does not load, lacks an export, carries a malformed ID, an ID
  // other than the expected one, or an ID that an already loaded plug-in carries.
  const LoadedPlugin& load(const std::string& name, const std::filesystem::path& path,
                           const std::string& expected_id);

  const std::vector<std::unique_ptr<LoadedPlugin>>& plugins() const { return plugins_; }

  // The device calls handed to every plug-in loaded from now on that exports the device seam
  // (plug-ins of the panel build do not). Must outlive the loader.
  void use_device_calls(const MacroDeviceCalls* calls) { device_calls_ = calls; }
  // Plug-ins are taken from, and kept in, `resident` (null: loaded and closed by this loader).
  // Must outlive the loader.
  void keep_loaded_in(ResidentPlugins* resident) { resident_ = resident; }
  // The plug-in at `path` is loaded already, kept from an earlier session of this process.
  bool kept_loaded(const std::filesystem::path& path) const { return resident_ != nullptr && resident_->holds(path); }

 private:
  ResidentPlugins* resident_ = nullptr;
  const MacroDeviceCalls* device_calls_ = nullptr;
  std::vector<std::unique_ptr<LoadedPlugin>> plugins_;
};

}  // namespace panelsim

#endif
