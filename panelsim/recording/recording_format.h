#ifndef PANELSIM_RECORDING_RECORDING_FORMAT_H
#define PANELSIM_RECORDING_RECORDING_FORMAT_H

// The facts of a recording's format (docs/recording.md): JSON Lines, a header line, event lines
// {"t_ms", "e": KIND, ...} in session time, and an end line when the session ended.

#include <array>
#include <cstdint>

namespace panelsim::recording {

inline constexpr const char* kRecordingName = "panelsim";  // the header's "recording"
inline constexpr int kRecordingVersion = 1;

// --record-limit: the default, and the smallest that holds a header and an end line.
inline constexpr uint64_t kDefaultLimitBytes = uint64_t{256} << 20;
inline constexpr uint64_t kSmallestLimitBytes = 1024;

// The kinds of event line ("e"), in the order the end line's "dropped" lists them.
enum class EventKind {
  kRead, kWrite, kCanIn, kBytesIn, kRunStart, kDeviceWrite, kBytesOut, kCanOut, kRunEnd, kCount
};
inline constexpr std::array<const char*, static_cast<size_t>(EventKind::kCount)> kEventNames = {
    "read", "write", "can_in", "bytes_in", "run_start", "device_write", "bytes_out", "can_out", "run_end"};
inline constexpr const char* kEndName = "end";

inline const char* event_name(EventKind kind) { return kEventNames[static_cast<size_t>(kind)]; }

// The outside writes' "source".
inline constexpr const char* kSourceApi = "api";    // a script's POST /api/registers in serve
inline constexpr const char* kSourcePage = "page";  // the page's, a browser's POST with the server's Origin
inline constexpr const char* kSourceAt = "at";      // --at of run --for

// A run's "stopped" for a run still waiting when the session ended.
inline constexpr const char* kCutOffText = "cut off at the end";

}  // namespace panelsim::recording

#endif
