#include "os_seams.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>

namespace device_test {
namespace {

std::vector<std::string> recorded;
bool run_commands = true;
std::string race_path;
std::string race_contents;

template <typename Function>
Function next_definition(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

const std::vector<std::string>& commands() { return recorded; }

void reset_commands(bool run) {
  recorded.clear();
  run_commands = run;
}

int run_unrecorded(const std::string& command) {
  static const auto real = next_definition<int (*)(const char*)>("system");
  return real(command.c_str());
}

void create_file_before_next_open(const std::string& path, const std::string& contents) {
  race_path = path;
  race_contents = contents;
}

}  // namespace device_test

extern "C" int system(const char* command) {
  using namespace device_test;
  if (command != nullptr) recorded.push_back(command);
  if (!run_commands || command == nullptr) return 0;
  return run_unrecorded(command);
}

extern "C" FILE* fopen(const char* path, const char* mode) {
  using namespace device_test;
  static const auto real = next_definition<FILE* (*)(const char*, const char*)>("fopen");
  if (!race_path.empty() && race_path == path && strcmp(mode, "rb+") == 0) {
    const std::string contents = race_contents;
    race_path.clear();
    FILE* file = real(path, "wb");
    if (file != nullptr) {
      fwrite(contents.data(), 1, contents.size(), file);
      fclose(file);
    }
    errno = ENOENT;
    return nullptr;
  }
  return real(path, mode);
}
