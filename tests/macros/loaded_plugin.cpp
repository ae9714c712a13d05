/*
 * Opens a plug-in by name from MACRO_PLUGIN_DIR, looks up its entry points and data, and closes it
 * on destruction; problems are kept as text in error_, not thrown.
 */
#include "loaded_plugin.h"

namespace macro_tests {

namespace {

std::string plugin_path(const std::string& name) {
  return std::string(MACRO_PLUGIN_DIR) + "/" + name + ".so";
}

}  // namespace

bool LoadedPlugin::is_loaded(const std::string& name) {
  // RTLD_NOLOAD loads nothing, but a hit still adds a reference, which dlclose must give back.
  void* handle = dlopen(plugin_path(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

LoadedPlugin::LoadedPlugin(const std::string& name, int flags) {
  const std::string path = plugin_path(name);
  handle_ = dlopen(path.c_str(), flags);
  if (handle_ == nullptr) {
    error_ = dlerror();
    return;
  }
  main_ = reinterpret_cast<int (*)(HostCall)>(symbol("_macro_main"));
  sub_ = reinterpret_cast<int16_t (*)(HostCall, int16_t)>(symbol("_macro_sub"));
  macro_id_ = static_cast<const char* const*>(symbol("macroID"));
  error_word_ = static_cast<int32_t*>(symbol("g_Errno"));
  get_error_ = reinterpret_cast<int (*)()>(symbol("GetError"));
  // The comparison is true both when neither entry point exists and when both do.
  if ((main_ == nullptr) == (sub_ == nullptr)) error_ = name + ": not exactly one entry point";
  if (macro_id_ == nullptr || error_word_ == nullptr || get_error_ == nullptr) {
    error_ = name + ": macroID, g_Errno or GetError missing";
  }
}

LoadedPlugin::~LoadedPlugin() {
  if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace macro_tests
