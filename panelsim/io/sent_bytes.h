#ifndef PANELSIM_IO_SENT_BYTES_H
#define PANELSIM_IO_SENT_BYTES_H

// What the macros sent on one channel (a port, the connections of one TCP port), in order, for
// the scenario tests to check: the first kKeptSentBytes bytes, and how many went out in all.

#include <cstddef>
#include <cstdint>
#include <string>

namespace panelsim {

// Enough for any exchange a case checks byte for byte; a macro that streams more keeps its memory.
inline constexpr size_t kKeptSentBytes = 1u << 20;

struct SentBytes {
  std::string bytes;   // the first kKeptSentBytes
  uint64_t total = 0;  // all that went out

  void add(const uint8_t* data, size_t count) {
    total += count;
    const size_t room = bytes.size() < kKeptSentBytes ? kKeptSentBytes - bytes.size() : 0;
    bytes.append(reinterpret_cast<const char*>(data), count < room ? count : room);
  }
};

}  // namespace panelsim

#endif
