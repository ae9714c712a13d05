#ifndef TOOLS_CAN_CAN_FRAME_H
#define TOOLS_CAN_CAN_FRAME_H

// The frame notation that the sender takes and the bus carries:
//
//   frame := identifier "#" data
//   identifier := 3 hex digits (standard frame, 000 to 7FF)
//               | 8 hex digits (extended frame, 00000000 to 1FFFFFFF)
//   data := 0 to 8 bytes, two hex digits per byte, first byte first, no separators
//
// Hex digits may be of either case. Examples: "123#11A2" (standard 0x123, bytes 11 A2),
// "01abcdef#" (extended 0x1ABCDEF, no data), "7FF#0102030405060708" (8 bytes).
// format_frame writes what parse_frame reads (upper-case digits), so the two are inverses.

#include <stddef.h>
#include <stdint.h>

namespace can_standin {

struct CanFrame {
  uint32_t id = 0;
  bool extended = false;
  uint8_t length = 0;  // 0 to 8
  uint8_t data[8] = {};
};

constexpr size_t kFrameTextCapacity = 8 + 1 + 16 + 1;  // longest frame and its terminator

// Reads the NUL-terminated `text` as one whole frame. Returns nullptr and fills *frame on
// success; otherwise a short reason ("identifier needs 3 or 8 hex digits") and leaves *frame
// untouched. Reads nothing past the terminator.
const char* parse_frame(const char* text, CanFrame* frame);

// Writes the notation of `frame` and a terminator into `out`. Returns the text's length, or 0
// when `capacity` is too small or the frame is not one that parse_frame accepts.
size_t format_frame(const CanFrame& frame, char* out, size_t capacity);

}  // namespace can_standin

#endif
