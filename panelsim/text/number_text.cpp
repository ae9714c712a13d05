/*
 * Reads whole numbers from text and writes a double back as text. Both parsers go through one
 * helper, which accepts a text only if from_chars consumes all of it. The signed parser first
 * takes off the minus sign and the 0x prefix, then checks the magnitude against the range of its
 * sign.
 */
#include "panelsim/text/number_text.h"

#include <charconv>
#include <cstdio>

namespace panelsim {
namespace {

bool parse_digits(std::string_view digits, int base, uint64_t* value) {
  if (digits.empty()) return false;
  const char* end = digits.data() + digits.size();
  const auto parsed = std::from_chars(digits.data(), end, *value, base);
  return parsed.ec == std::errc() && parsed.ptr == end;
}

}  // namespace

bool parse_decimal(std::string_view text, uint64_t* value) { return parse_digits(text, 10, value); }

bool parse_whole_number(std::string_view text, int64_t* value) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // from_chars takes no sign of its own here, so "--5" and "0x-5" stay refused.
  if (text.empty() || text[0] == '+' || text[0] == '-') return false;
  uint64_t magnitude = 0;
  if (!parse_digits(text, base, &magnitude)) return false;
  // The negative side reaches one further: "-9223372036854775808" has the magnitude 2^63, which
  // passes only with the minus sign.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (magnitude > limit) return false;
  *value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

}  // namespace panelsim
