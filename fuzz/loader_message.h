#ifndef FUZZ_LOADER_MESSAGE_H
#define FUZZ_LOADER_MESSAGE_H

// What a loader's error must look like whatever the input: it names the file first and carries
// no raw control bytes (the loaders quote excerpts escaped). Anything else is a finding.

#include <cstdlib>
#include <string>

inline void check_loader_message(const std::string& message, const std::string& file) {
  if (message.rfind(file + ":", 0) != 0) std::abort();
  for (const char c : message) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
  }
}

#endif
