/*
 * Converts between CAN frames and their text form, checking the same limits in both directions.
 * Parsing works on a local frame and copies it out only at the end, so a refused text changes
 * nothing for the caller. Formatting checks the frame and the buffer first, then writes without
 * further checks.
 */
#include "can/can_frame.h"

#include <stdio.h>

namespace can_standin {
namespace {

constexpr uint32_t kMaxStandardId = 0x7FF;
constexpr uint32_t kMaxExtendedId = 0x1FFFFFFF;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

const char* parse_frame(const char* text, CanFrame* frame) {
  CanFrame parsed;
  size_t pos = 0;
  uint32_t id = 0;
  // At the end pos is the number of digits. Stopping at eight keeps the id within 32 bits: "123#"
  // leaves pos 3 and id 0x123.
  for (; text[pos] != '\0' && text[pos] != '#'; ++pos) {
    const int digit = hex_value(text[pos]);
    if (digit < 0) return "identifier holds a character that is not a hex digit";
    if (pos >= 8) return "identifier needs 3 or 8 hex digits";
    id = id << 4 | static_cast<uint32_t>(digit);
  }
  if (text[pos] != '#') return "no '#' after the identifier";
  if (pos != 3 && pos != 8) return "identifier needs 3 or 8 hex digits";
  parsed.extended = pos == 8;
  if (id > (parsed.extended ? kMaxExtendedId : kMaxStandardId)) {
    return parsed.extended ? "extended identifier above 1FFFFFFF" : "standard identifier above 7FF";
  }
  parsed.id = id;
  ++pos;

  while (text[pos] != '\0') {
    const int high = hex_value(text[pos]);
    if (high < 0) return "data holds a character that is not a hex digit";
    // Must come before the low digit is used and pos moves by two, or the loop would step over the
    // terminator.
    if (text[pos + 1] == '\0') return "data ends in half a byte";
    const int low = hex_value(text[pos + 1]);
    if (low < 0) return "data holds a character that is not a hex digit";
    if (parsed.length == sizeof parsed.data) return "more than 8 data bytes";
    parsed.data[parsed.length++] = static_cast<uint8_t>(high << 4 | low);
    pos += 2;
  }
  *frame = parsed;
  return nullptr;
}

size_t format_frame(const CanFrame& frame, char* out, size_t capacity) {
  if (frame.length > sizeof frame.data) return 0;
  if (frame.id > (frame.extended ? kMaxExtendedId : kMaxStandardId)) return 0;
  // Identifier, '#', two digits per byte and the terminator: a standard frame with 2 bytes needs 3
  // + 1 + 4 + 1 = 9. With this room no snprintf below is cut short, so written stays the true
  // length.
  if (capacity < (frame.extended ? 8u : 3u) + 1 + 2u * frame.length + 1) return 0;
  int written = snprintf(out, capacity, frame.extended ? "%08X#" : "%03X#",
                         static_cast<unsigned>(frame.id));
  for (uint8_t i = 0; i < frame.length; ++i) {
    written += snprintf(out + written, capacity - written, "%02X", frame.data[i]);
  }
  return static_cast<size_t>(written);
}

}  // namespace can_standin
