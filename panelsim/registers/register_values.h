#ifndef PANELSIM_REGISTER_VALUES_H
#define PANELSIM_REGISTER_VALUES_H

// Values that users put into register areas (initial values, --set) and the reverse for the
// summary: an element is stored in the area's own byte order for its size.

#include <cstdint>
#include <string>

#include "panelsim/registers/register_bank.h"

namespace panelsim {

struct RegisterValue {
  bool is_float = false;
  int64_t integer = 0;
  double real = 0.0;
};

// Parses "123", "-5", "0x1F" or "1.5" (whole numbers as number_text.h reads them: "010" is
// ten); returns false for anything else.
bool parse_register_value(const std::string& text, RegisterValue* value);

// Stores `value` as element `index` of `area`: 1-byte elements take the low byte, 2-byte ones
// the low 16 bits in the word order, 4-byte ones the low 32 bits in the dword order (a float in
// the float order; a finite value that a float would hold as infinity or 0 is refused). Returns an empty string, or why the value does not fit.
std::string store_register_value(RegisterArea& area, uint32_t index, const RegisterValue& value);

// Element `index` of `area` as an unsigned integer in native order (the area's orders undone).
uint32_t load_register_element(const RegisterArea& area, uint32_t index);
// Element `index` of a 4-byte area read as a float in the area's float order.
float load_register_float(const RegisterArea& area, uint32_t index);
// The same for the element at `at`, laid out as `area` lays out its elements.
uint32_t decode_register_element(const RegisterArea& area, const uint8_t* at);

}  // namespace panelsim

#endif
