#ifndef PANELSIM_TRIGGERS_DURATION_TEXT_H
#define PANELSIM_TRIGGERS_DURATION_TEXT_H

// Times as users write them for `panelsim run --for` and `--at` and `panelsim test
// --coverage-timeout`: a number and a unit, "500ms", "5s", "1.5s", "10m" (minutes), "1h"; a
// number alone is seconds. A duration is whole milliseconds, from 0 to kLongestDurationMs.

#include <cstdint>
#include <string>
#include <string_view>

namespace panelsim::triggers {

inline constexpr int64_t kMillisecondsPerDay = 24LL * 3600 * 1000;
// The longest duration: a year, leap day included.
inline constexpr int64_t kLongestDurationMs = 366 * kMillisecondsPerDay;

// Sets `*ms` and returns "", or returns what is wrong with `text`, for a message that names the
// option first ("--for \"1.5ms\": " + problem): not a number and a unit, a fraction of a
// millisecond, longer than kLongestDurationMs.
std::string parse_duration_ms(std::string_view text, int64_t* ms);

// The same for the value of a command-line option. Throws std::invalid_argument that names the
// option and the value: "--for \"1.5ms\": durations are whole milliseconds: 1ms or 2ms?".
int64_t duration_option_ms(std::string_view option, std::string_view text);

// `ms` (0 to kLongestDurationMs) as parse_duration_ms reads it back, in the largest unit that
// keeps it whole: "2h", "5m", "90s", "1500ms", "0".
std::string duration_text(int64_t ms);

}  // namespace panelsim::triggers

#endif
