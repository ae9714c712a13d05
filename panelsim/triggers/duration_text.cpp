/*
 * Splits the text into a leading number and a unit, scales the number to milliseconds and refuses
 * what is not whole or exceeds 366 days.
 */
#include "panelsim/triggers/duration_text.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace panelsim::triggers {

std::optional<int64_t> parse_duration_ms(std::string_view text) {
  constexpr double kYearMs = 366.0 * 24 * 3600 * 1000;
  size_t digits = 0;
  while (digits < text.size() && ((text[digits] >= '0' && text[digits] <= '9') || text[digits] == '.')) ++digits;
  const std::string number(text.substr(0, digits));
  const std::string_view unit = text.substr(digits);
  if (number.empty() || number.front() == '.' || number.back() == '.') return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  // For "1.2.3" strtod stops at the second point, so the number is refused.
  if (end != number.c_str() + number.size()) return std::nullopt;
  double scale = 0;
  if (unit == "ms") scale = 1;
  else if (unit == "s" || unit.empty()) scale = 1000;
  else if (unit == "m") scale = 60 * 1000;
  else if (unit == "h") scale = 3600 * 1000;
  else return std::nullopt;
  const double ms = value * scale;
  // "1.5s" gives 1500 and passes, "0.5ms" gives 0.5 and does not. The bound also keeps the cast
  // below in range.
  if (!(ms <= kYearMs) || ms != std::floor(ms)) return std::nullopt;
  return static_cast<int64_t>(ms);
}

}  // namespace panelsim::triggers
