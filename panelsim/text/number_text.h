#ifndef PANELSIM_NUMBER_TEXT_H
#define PANELSIM_NUMBER_TEXT_H

// Whole numbers as users type them on the command line and in section names: decimal, or
// hexadecimal after "0x". A leading zero is a decimal digit like any other ("010" is ten), never
// the mark of an octal number.

#include <cstdint>
#include <string>
#include <string_view>

namespace panelsim {

// "12", "-3", "010", "0x1F", "-0x10". Returns false for anything else, also for a number
// outside the 64-bit signed range.
bool parse_whole_number(std::string_view text, int64_t* value);

// Decimal digits only: "0" to "18446744073709551615". Returns false for anything else.
bool parse_decimal(std::string_view text, uint64_t* value);

// A number of a setting as messages show it back: "0.5", "2000000", "-1", "nan".
std::string number_text(double value);

}  // namespace panelsim

#endif
