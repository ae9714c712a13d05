// The CAN frame notation on arbitrary text: parse_frame accepts or gives a reason; what it
// accepts, format_frame writes back within kFrameTextCapacity, and that text parses to the same
// frame. Anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "can/can_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // parsed up to a NUL
  can_standin::CanFrame frame;
  const char* why = can_standin::parse_frame(text.c_str(), &frame);
  if (why != nullptr) {
    if (std::strlen(why) == 0) std::abort();
    return 0;
  }
  char out[can_standin::kFrameTextCapacity];
  const size_t length = can_standin::format_frame(frame, out, sizeof out);
  if (length == 0 || length >= sizeof out || std::strlen(out) != length) std::abort();
  if (length != std::strlen(text.c_str())) std::abort();  // the same digits, only their case may differ
  can_standin::CanFrame again;
  if (can_standin::parse_frame(out, &again) != nullptr) std::abort();
  if (again.id != frame.id || again.extended != frame.extended || again.length != frame.length ||
      std::memcmp(again.data, frame.data, frame.length) != 0) {
    std::abort();
  }
  if (can_standin::format_frame(frame, out, length) != 0) std::abort();  // no room for the NUL
  return 0;
}
