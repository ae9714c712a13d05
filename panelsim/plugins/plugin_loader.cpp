/*
 * Turns a plug-in file into a checked LoadedPlugin record. load() takes a handle that is already
 * resident or opens the file, checks the exports, offers the handle to the resident store, hands
 * over the device calls and only then adds the record to plugins_. The destructor closes what the
 * store did not keep.
 */
#include "panelsim/plugins/plugin_loader.h"

#include <dlfcn.h>

#include <cstring>

#include "panelsim/text/input_excerpt.h"
#include "panelsim/project/macro_id.h"
#include "panelsim/plugins/plugin_architecture.h"

namespace panelsim {

PluginLoader::~PluginLoader() {
  // The last loaded goes first; a resident handle stays open for later sessions of the process.
  for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it) {
    if (!(*it)->resident) dlclose((*it)->handle);
  }
}

const LoadedPlugin& PluginLoader::load(const std::string& name, const std::filesystem::path& path,
                                       const std::string& expected_id) {
  const std::string where = plugin_place(name, path);
  // A handle from take() skips both the architecture check and dlopen, but its exports are checked
  // again below.
  void* handle = resident_ != nullptr ? resident_->take(path) : nullptr;
  const bool resident = handle != nullptr;
  if (handle == nullptr) {
    const std::string architecture = plugin_architecture_problem(path);
    if (!architecture.empty()) throw PluginError(plugin_load_failure(name, path, architecture));
    // RTLD_LOCAL keeps each plug-in's globals to itself; RTLD_NOW finds missing symbols here.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      throw PluginError(plugin_load_failure(name, path, why ? why : "unknown error"));
    }
  }
  auto plugin = std::make_unique<LoadedPlugin>();
  plugin->name = name;
  plugin->path = path;
  plugin->handle = handle;
  // The destructor knows only handles in plugins_, so a check that fails before then has to close
  // the handle in the catch block, unless it is resident.
  try {
    // macroID is a pointer variable, so dlsym gives the address of that pointer; the symbol and
    // the pointer it holds can each be null.
    const auto* id_symbol = static_cast<const char* const*>(dlsym(handle, "macroID"));
    if (id_symbol == nullptr || *id_symbol == nullptr) throw PluginError(where + ": exports no macroID");
    const char* id = *id_symbol;
    // Bounded look at the string: a malformed plug-in may point anywhere, but never read past 33.
    const size_t length = strnlen(id, 33);
    const std::string id_text(id, length);
    // An ID of 32 characters goes on to macro_id_problem; a longer one counts as 33 and is refused
    // by length.
    const std::string problem = length > 32 ? "is longer than 32 characters" : macro_id_problem(id_text);
    if (!problem.empty()) throw PluginError(where + ": macroID " + input_excerpt(id_text) + " " + problem);
    if (id_text != expected_id) {
      throw PluginError(where + ": macroID " + id_text + " differs from the project file's " + expected_id);
    }
    // MacroDirectory returns the first macro with a matching ID, so a second one with the same ID
    // would never be found.
    for (const auto& other : plugins_) {
      if (std::strcmp(other->id, id) == 0) {
        throw PluginError(where + ": macroID " + id_text + " is already carried by macro '" + other->name + "'");
      }
    }
    // Points into the plug-in's own memory, so it is valid only while the handle stays open.
    plugin->id = id;
    plugin->error_word = static_cast<int32_t*>(dlsym(handle, "g_Errno"));
    if (plugin->error_word == nullptr) throw PluginError(where + ": exports no g_Errno");
    plugin->main_entry = reinterpret_cast<MainEntry>(dlsym(handle, "_macro_main"));
    plugin->sub_entry = reinterpret_cast<SubEntry>(dlsym(handle, "_macro_sub"));
    if (plugin->main_entry == nullptr && plugin->sub_entry == nullptr) {
      throw PluginError(where + ": exports neither _macro_main nor _macro_sub");
    }
    if (plugin->main_entry != nullptr && plugin->sub_entry != nullptr) {
      throw PluginError(where + ": exports both _macro_main and _macro_sub");
    }
  } catch (...) {
    if (!resident) dlclose(handle);
    throw;
  }
  // Kept only once its exports were found right, and before anything of this session wrote to it.
  plugin->resident = resident || (resident_ != nullptr && resident_->keep(path, handle));
  using SetDeviceCalls = void (*)(const MacroDeviceCalls*);
  // This export is optional. It is called on every load, so a resident plug-in also gets the calls
  // of the present loader.
  if (const auto set_device_calls =
          reinterpret_cast<SetDeviceCalls>(dlsym(handle, "macro_set_device_calls"))) {
    set_device_calls(device_calls_);
  }
  plugins_.push_back(std::move(plugin));
  // The records are held by unique_ptr, so this reference stays valid when plugins_ grows.
  return *plugins_.back();
}

}  // namespace panelsim
