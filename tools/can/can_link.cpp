/*
 * Builds the paths of the tools' state from the device root, and loads and saves the interface
 * state. The root is read from the environment on each call, so paths follow a change of the
 * variable. Tools check a device name before they put it into a path.
 */
#include "can/can_link.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef MACRO_DEVICE_ROOT
#error "the stand-ins are built for one device root"
#endif

namespace can_standin {
namespace {

bool make_dir(const std::string& path) {
  return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

}  // namespace

bool valid_device_name(const char* name) {
  size_t length = 0;
  for (; name[length] != '\0'; ++length) {
    const char c = name[length];
    // Index 15 would be a sixteenth character. Since '/' and '.' are refused, a valid name stays a
    // single path component.
    if (length == 15 || !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return length > 0;
}

std::string device_root() {
  const char* given = getenv(kDeviceRootVariable);
  // A value that is relative, longer than 1024 characters, or holds a quote or newline is ignored
  // in favour of the built-in root.
  if (given == nullptr || given[0] != '/' || strlen(given) > 1024 || strpbrk(given, "'\n") != nullptr) {
    return MACRO_DEVICE_ROOT;
  }
  return given;
}

std::string run_dir() { return device_root() + "/run"; }
std::string link_path(const std::string& dev) { return run_dir() + "/" + dev + ".link"; }
std::string pid_path(const std::string& dev) { return run_dir() + "/" + dev + ".pid"; }
std::string log_path(const std::string& dev) { return run_dir() + "/" + dev + ".log"; }
std::string bus_name(const std::string& dev) { return dev + ".bus"; }

std::string exchange_path(const std::string& dev, bool extended) {
  return device_root() + "/tmp/" + dev + (extended ? "_tmp_kz.data" : "_tmp.data");
}

bool make_state_dirs() {
  const std::string root = device_root();
  // Parents come first, as mkdir makes one level only; the first failure stops the chain and
  // leaves its errno.
  return (root.empty() || make_dir(root)) && make_dir(run_dir()) && make_dir(root + "/tmp");
}

LinkState load_link(const std::string& dev) {
  LinkState state;
  FILE* file = fopen(link_path(dev).c_str(), "r");
  if (file == nullptr) return state;
  char key[32];
  char value[32];
  // The width 31 leaves room for the terminator. Unknown keys are skipped, and missing ones keep
  // their defaults.
  while (fscanf(file, "%31s %31s", key, value) == 2) {
    if (strcmp(key, "bitrate") == 0) state.bitrate = static_cast<int32_t>(atol(value));
    if (strcmp(key, "triple-sampling") == 0) state.triple_sampling = strcmp(value, "on") == 0;
    if (strcmp(key, "state") == 0) state.up = strcmp(value, "up") == 0;
  }
  fclose(file);
  return state;
}

bool save_link(const std::string& dev, const LinkState& state) {
  const std::string path = link_path(dev);
  const std::string temporary = path + ".new";
  FILE* file = fopen(temporary.c_str(), "w");
  if (file == nullptr) return false;
  fprintf(file, "bitrate %ld\ntriple-sampling %s\nstate %s\n", static_cast<long>(state.bitrate),
          state.triple_sampling ? "on" : "off", state.up ? "up" : "down");
  // Buffered text may reach the file only here, so a failed write shows up before the rename and
  // the old state stays. Readers such as candump2, which reloads the state in its loop, see either
  // the old file or the new one.
  if (fclose(file) != 0) return false;
  return rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace can_standin
