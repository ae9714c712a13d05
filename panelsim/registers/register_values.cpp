/*
 * Converts between the numbers that users write and the bytes of a register area. Text is parsed
 * into a RegisterValue, either an integer or a float; storing one checks index and range before it
 * writes, so a refused value leaves the area as it was. Storing and loading make the same
 * reordering call with the same order of the area, so that call has to undo itself.
 */
#include "panelsim/registers/register_values.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "panelsim/registers/byte_order.h"
#include "panelsim/text/number_text.h"

namespace panelsim {
namespace {

// A finite value that a 32-bit float would turn into infinity or zero is a mistake, not a value.
std::string float_problem(double real) {
  // Infinity and NaN have 32-bit forms of their own, so only finite values are checked: 1e39 would
  // become infinity, 1e-50 would become 0.
  if (!std::isfinite(real)) return "";
  const float stored = static_cast<float>(real);
  char text[32];
  std::snprintf(text, sizeof text, "%g", real);
  if (std::isinf(stored)) return std::string("float ") + text + " is beyond the 32-bit float range";
  if (stored == 0.0f && real != 0.0) {
    return std::string("float ") + text + " is too small for a 32-bit float (it would be stored as 0)";
  }
  return "";
}

}  // namespace

bool parse_register_value(const std::string& text, RegisterValue* value) {
  if (text.empty()) return false;
  // The hex prefix is looked for because E is also a hex digit: "0x1E" is the whole number 30,
  // while "1e3" is the float 1000.
  const bool looks_real = text.find_first_of(".eE") != std::string::npos &&
                          text.find("0x") == std::string::npos &&
                          text.find("0X") == std::string::npos;
  if (looks_real) {
    char* end = nullptr;
    errno = 0;
    const double real = std::strtod(text.c_str(), &end);
    // errno catches a number beyond the range of a double, such as 1e999; *end catches trailing
    // characters, as in "1.5x".
    if (errno != 0 || *end != '\0') return false;
    value->is_float = true;
    value->real = real;
    return true;
  }
  int64_t integer = 0;
  if (!parse_whole_number(text, &integer)) return false;
  value->is_float = false;
  value->integer = integer;
  return true;
}

std::string store_register_value(RegisterArea& area, uint32_t index, const RegisterValue& value) {
  if (index >= area.element_count) {
    return "element " + std::to_string(index) + " is past the end of area '" + area.name + "' (" +
           std::to_string(area.element_count) + " elements)";
  }
  uint8_t* at = area.bytes.data() + static_cast<size_t>(index) * area.element_size;
  if (value.is_float) {
    if (area.element_size != 4) {
      return "a float needs 4-byte elements; area '" + area.name + "' has " +
             std::to_string(area.element_size);
    }
    if (const std::string problem = float_problem(value.real); !problem.empty()) return problem;
    const float real = static_cast<float>(value.real);
    std::memcpy(at, &real, 4);
    reorder_in_place(at, 4, 4, area.orders.real);
    return "";
  }
  // The range spans the signed and the unsigned reading of an element: 2 bytes take -32768 to
  // 65535, and -1 and 65535 store the same bits. The width is capped at 4 bytes, the most that is
  // written below.
  const int64_t lowest = -(int64_t{1} << (8 * std::min<uint32_t>(area.element_size, 4) - 1));
  const int64_t highest = (int64_t{1} << (8 * std::min<uint32_t>(area.element_size, 4))) - 1;
  if (value.integer < lowest || value.integer > highest) {
    return "value " + std::to_string(value.integer) + " does not fit a " +
           std::to_string(area.element_size) + "-byte element of area '" + area.name + "'";
  }
  const uint32_t bits = static_cast<uint32_t>(value.integer);
  switch (area.element_size) {
    case 1:
      at[0] = static_cast<uint8_t>(bits);
      break;
    case 2: {
      const uint16_t word = static_cast<uint16_t>(bits);
      std::memcpy(at, &word, 2);
      reorder_in_place(at, 2, 2, area.orders.word);
      break;
    }
    default:
      std::memcpy(at, &bits, 4);
      reorder_in_place(at, 4, 4, area.orders.dword);
      break;
  }
  return "";
}

// The caller keeps `index` below element_count.
uint32_t load_register_element(const RegisterArea& area, uint32_t index) {
  return decode_register_element(area, area.bytes.data() + static_cast<size_t>(index) * area.element_size);
}

uint32_t decode_register_element(const RegisterArea& area, const uint8_t* at) {
  // The reordering works in place, so it runs on a copy and leaves the area's bytes alone.
  uint8_t copy[4] = {0, 0, 0, 0};
  switch (area.element_size) {
    case 1:
      return at[0];
    case 2: {
      std::memcpy(copy, at, 2);
      reorder_in_place(copy, 2, 2, area.orders.word);
      uint16_t word;
      std::memcpy(&word, copy, 2);
      return word;
    }
    default: {
      std::memcpy(copy, at, 4);
      reorder_in_place(copy, 4, 4, area.orders.dword);
      uint32_t dword;
      std::memcpy(&dword, copy, 4);
      return dword;
    }
  }
}

// Reads 4 bytes whatever the element size, so the caller makes sure of both size and index.
float load_register_float(const RegisterArea& area, uint32_t index) {
  uint8_t copy[4];
  std::memcpy(copy, area.bytes.data() + static_cast<size_t>(index) * area.element_size, 4);
  reorder_in_place(copy, 4, 4, area.orders.real);
  float real;
  std::memcpy(&real, copy, 4);
  return real;
}

}  // namespace panelsim
