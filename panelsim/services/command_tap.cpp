/*
 * Puts a system() in front of the C library's, passes each line on and records those that run a
 * program of the watched folder. watch() has to come first, because the filter is applied as each
 * command finishes; count() and command_at() read the record under the same lock.
 */
#include "panelsim/services/command_tap.h"

#include <dlfcn.h>
#include <errno.h>

#include <mutex>
#include <vector>

namespace panelsim::command_tap {
namespace {

struct Store {
  std::mutex lock;
  std::string tools_dir;  // empty: keep nothing
  std::vector<TappedCommand> kept;
  size_t count = 0;
};

// Built on first use, so a system() call during static initialisation finds it ready.
Store& store() {
  static Store instance;
  return instance;
}

// The added slash keeps sibling folders out: "/r/tools2/ip" does not match "/r/tools".
bool watched(const std::string& tools_dir, const char* line) {
  return !tools_dir.empty() && std::string(line).rfind(tools_dir + "/", 0) == 0;
}

}  // namespace

void watch(const std::string& tools_dir) {
  std::lock_guard<std::mutex> guard(store().lock);
  store().tools_dir = tools_dir;
}

size_t count() {
  std::lock_guard<std::mutex> guard(store().lock);
  return store().count;
}

bool command_at(size_t index, TappedCommand* out) {
  std::lock_guard<std::mutex> guard(store().lock);
  if (index >= store().kept.size()) return false;
  *out = store().kept[index];
  return true;
}

}  // namespace panelsim::command_tap

extern "C" int system(const char* command) {
  using RealSystem = int (*)(const char*);
  // RTLD_NEXT skips this definition; an ordinary lookup could find it again and recurse.
  static const RealSystem real = reinterpret_cast<RealSystem>(::dlsym(RTLD_NEXT, "system"));
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  // Run without the lock, so a long command does not hold up other threads. Commands are therefore
  // recorded in the order they end.
  const int status = real(command);
  if (command != nullptr) {
    using namespace panelsim::command_tap;
    Store& kept = store();
    std::lock_guard<std::mutex> guard(kept.lock);
    if (watched(kept.tools_dir, command)) {
      // Command 4097 raises the count alone, so count() can exceed the indices that command_at()
      // accepts.
      if (kept.kept.size() < kCapacity) kept.kept.push_back(TappedCommand{command, status});
      ++kept.count;
    }
  }
  return status;
}
