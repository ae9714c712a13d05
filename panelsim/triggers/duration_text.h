#ifndef PANELSIM_TRIGGERS_DURATION_TEXT_H
#define PANELSIM_TRIGGERS_DURATION_TEXT_H

// Times as users write them for `panelsim run --for` and `--at`: a number and a unit, "500ms",
// "5s", "1.5s", "10m" (minutes), "1h"; a number alone is seconds.

#include <cstdint>
#include <optional>
#include <string_view>

namespace panelsim::triggers {

// Whole milliseconds from 0 to a year; nothing for anything else (a fraction of a millisecond
// included).
std::optional<int64_t> parse_duration_ms(std::string_view text);

}  // namespace panelsim::triggers

#endif
