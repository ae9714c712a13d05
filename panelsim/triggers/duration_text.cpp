/*
 * Converts between duration texts and whole milliseconds. The parser splits the text after its
 * leading digits and dots, takes the rest as the unit, and checks form, upper bound and wholeness
 * before it stores a result. The option variant turns a returned problem into an exception.
 */
#include "panelsim/triggers/duration_text.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "panelsim/text/input_excerpt.h"

namespace panelsim::triggers {

std::string parse_duration_ms(std::string_view text, int64_t* ms) {
  size_t digits = 0;
  while (digits < text.size() && ((text[digits] >= '0' && text[digits] <= '9') || text[digits] == '.')) ++digits;
  // strtod needs a terminated string, which a string_view does not promise.
  const std::string number(text.substr(0, digits));
  const std::string_view unit = text.substr(digits);
  // Stays 0 for an unknown unit, which the check below refuses.
  double scale = 0;
  if (unit == "ms") scale = 1;
  else if (unit == "s" || unit.empty()) scale = 1000;
  else if (unit == "m") scale = 60 * 1000;
  else if (unit == "h") scale = 3600 * 1000;
  char* end = nullptr;
  const double value = number.empty() ? 0 : std::strtod(number.c_str(), &end);
  // ".5" and "5." are refused by their dots; "1.2.3" because strtod stops at the second dot, short
  // of the end.
  if (scale == 0 || number.empty() || number.front() == '.' || number.back() == '.' ||
      end != number.c_str() + number.size()) {
    return "a duration is a number and a unit: 500ms, 5s, 1.5s, 10m or 1h (a number alone is seconds)";
  }
  const double total = value * scale;
  // Comes before the casts below, so that they only see values that fit in int64_t.
  if (total > static_cast<double>(kLongestDurationMs)) {
    return "the longest duration is " + std::to_string(kLongestDurationMs / kMillisecondsPerDay) + " days";
  }
  if (total > 0 && total < 1) return "the smallest duration above 0 is 1 ms (durations are whole milliseconds)";
  // "1.5s" gives 1500 and passes; "1.5ms" gives 1.5, and the message offers 1ms or 2ms.
  if (total != std::floor(total)) {
    const int64_t below = static_cast<int64_t>(std::floor(total));
    return "durations are whole milliseconds: " + std::to_string(below) + "ms or " + std::to_string(below + 1) + "ms?";
  }
  *ms = static_cast<int64_t>(total);
  return "";
}

int64_t duration_option_ms(std::string_view option, std::string_view text) {
  int64_t ms = 0;
  if (const std::string problem = parse_duration_ms(text, &ms); !problem.empty()) {
    throw std::invalid_argument(std::string(option) + " " + input_excerpt(text) + ": " + problem);
  }
  return ms;
}

std::string duration_text(int64_t ms) {
  // Zero divides evenly by every unit and would otherwise come out as "0h".
  if (ms == 0) return "0";
  const struct {
    int64_t scale;
    const char* unit;
  } units[] = {{3600 * 1000, "h"}, {60 * 1000, "m"}, {1000, "s"}};
  for (const auto& unit : units) {
    // Largest unit first: 90000 is no multiple of an hour or a minute, so it becomes "90s".
    if (ms % unit.scale == 0) return std::to_string(ms / unit.scale) + unit.unit;
  }
  return std::to_string(ms) + "ms";
}

}  // namespace panelsim::triggers
