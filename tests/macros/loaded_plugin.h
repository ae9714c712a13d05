#ifndef TESTS_MACROS_LOADED_PLUGIN_H
#define TESTS_MACROS_LOADED_PLUGIN_H

// A built macro plug-in opened from MACRO_PLUGIN_DIR with dlopen, the way the runtime opens it,
// and closed again when the object goes.

#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "macro_runtime/macro_api.h"

namespace macro_tests {

class LoadedPlugin {
 public:
  explicit LoadedPlugin(const std::string& name, int flags = RTLD_NOW | RTLD_LOCAL);
  ~LoadedPlugin();
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  // dlerror's text when loading or a lookup failed, else empty.
  const std::string& error() const { return error_; }
  bool ok() const { return error_.empty(); }

  // _macro_main; the plug-in must be a main macro.
  int run(HostCall host) const { return main_(host); }
  // _macro_sub; the plug-in must be a sub-macro.
  int16_t run_sub(HostCall host, int16_t arg) const { return sub_(host, arg); }

  // Whether the process holds the plug-in file `name` open already.
  static bool is_loaded(const std::string& name);

  void* symbol(const char* name) const { return dlsym(handle_, name); }
  const char* macro_id() const { return *macro_id_; }
  int32_t* error_word() const { return error_word_; }
  int get_error() const { return get_error_(); }

 private:
  void* handle_ = nullptr;
  std::string error_;
  int (*main_)(HostCall) = nullptr;
  int16_t (*sub_)(HostCall, int16_t) = nullptr;
  const char* const* macro_id_ = nullptr;
  int32_t* error_word_ = nullptr;
  int (*get_error_)() = nullptr;
};

}  // namespace macro_tests

#endif
