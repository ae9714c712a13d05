#ifndef PANELSIM_RESIDENT_PLUGINS_H
#define PANELSIM_RESIDENT_PLUGINS_H

// Plug-ins kept loaded across the sessions of one process (a worker of `panelsim test`), so that
// a session does not pay for dlopen and dlclose of every plug-in of the project. What a plug-in
// writes lives in its writable segments (.data and .bss, found from the loaded object's program
// headers): they are copied once, right after the plug-in was loaded, and put back each time a
// session takes the plug-in again, so that no session sees what an earlier one left in a
// plug-in's globals. The part of those segments that the loader made read-only after relocation
// (RELRO) never changes and is left alone.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace panelsim {

class ResidentPlugins {
 public:
  ResidentPlugins() = default;
  ResidentPlugins(const ResidentPlugins&) = delete;
  ResidentPlugins& operator=(const ResidentPlugins&) = delete;
  ~ResidentPlugins();  // dlclose

  // The handle of the plug-in at `path`, its globals as right after it was loaded; null when it
  // is not kept.
  void* take(const std::filesystem::path& path);
  // The plug-in at `path` is kept loaded: the file was there when it was loaded.
  bool holds(const std::filesystem::path& path) const { return kept_.count(path.string()) != 0; }
  // Keeps `handle`, just loaded from `path`, with a copy of its writable state. False, and the
  // handle stays the caller's, when its writable segments cannot be found.
  bool keep(const std::filesystem::path& path, void* handle);

 private:
  struct Region {
    uintptr_t start = 0;
    std::vector<unsigned char> bytes;  // as right after loading
  };
  struct Kept {
    void* handle = nullptr;
    std::vector<Region> regions;
  };
  std::map<std::string, Kept> kept_;
};

}  // namespace panelsim

#endif
