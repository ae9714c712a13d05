#ifndef PANELSIM_SCENARIO_HEX_PATTERN_H
#define PANELSIM_SCENARIO_HEX_PATTERN_H

// Bytes written in hex, as scenario files write them: "01 03 ?? 0a" or "0103??0A", two hex
// digits a byte (either case) or "??" for any byte, spaces allowed between bytes but not inside
// one. The one hex grammar of the scenario files: exact bytes (given files, peers' bytes) are
// patterns without "??".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panelsim::scenario {

struct HexPattern {
  std::vector<int16_t> bytes;  // 0 to 255, or kAnyByte
};

// A byte of a pattern that any byte matches ("??").
inline constexpr int16_t kAnyByte = -1;

// The pattern, or nullopt with what is wrong (the character and its position, counted from 1)
// in *error.
std::optional<HexPattern> parse_hex_pattern(std::string_view text, std::string* error);

// Whether the pattern matches `bytes` from offset `at` (all of it lies inside `bytes`).
bool matches_at(const HexPattern& p, std::string_view bytes, size_t at);
// The first offset where the pattern matches, or nullopt.
std::optional<size_t> find(const HexPattern& p, std::string_view bytes);

// Whether the pattern has no "??": its bytes are exact.
bool is_exact(const HexPattern& p);
// The bytes of an exact pattern (a "??" counts as 0).
std::string exact_bytes(const HexPattern& p);

// "01 03 0A": the first `max_bytes` bytes in upper-case hex, a space between; " ..." follows
// when bytes were left off.
std::string to_hex(std::string_view bytes, size_t max_bytes = SIZE_MAX);
// The pattern as parse_hex_pattern reads it: "01 03 ?? 0A".
std::string to_hex(const HexPattern& p);

}  // namespace panelsim::scenario

#endif
