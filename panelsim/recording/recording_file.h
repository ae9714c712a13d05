#ifndef PANELSIM_RECORDING_RECORDING_FILE_H
#define PANELSIM_RECORDING_RECORDING_FILE_H

// The file of a recording, written as the session goes: each line reaches the file (one write
// call) as it is made, so that a session that is killed keeps every line but perhaps one cut
// short by the kill itself. Bounded: an event line that would take the file past the limit,
// less the room kept for the end line, is counted as dropped (by kind) instead; the end line is
// always written, within the limit. A write that fails (a full disk) is said once on `err`, the
// file is cut back to its last whole line, and nothing more is written: failed() tells.

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "panelsim/recording/recording_format.h"

namespace panelsim::recording {

using Json = nlohmann::ordered_json;

class RecordingFile {
 public:
  // Creates (or empties) `path`. Throws std::runtime_error with the path and the reason when it
  // cannot be made. `limit_bytes` at least kSmallestLimitBytes.
  RecordingFile(const std::string& path, uint64_t limit_bytes, std::ostream& err);
  ~RecordingFile();
  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;

  // The first line: `header` as given (not counted among the event lines).
  void header(const Json& header);
  // An event line {"t_ms", "e", ...fields}; a `t_ms` below the last one written is written as
  // that one, so that the times never decrease.
  void event(double t_ms, EventKind kind, const Json& fields);
  // The last line {"t_ms", "e": "end", ...fields, "lines", "dropped"}. `registers` is cut (its
  // entries from the end) when the line would not fit the room kept for it; how many entries
  // were left out is then "registers_left_out". Nothing is written after it.
  void end(double t_ms, Json registers);

  uint64_t limit_bytes() const { return limit_; }
  uint64_t bytes() const { return size_; }
  uint64_t lines() const { return lines_; }
  uint64_t dropped(EventKind kind) const { return dropped_[static_cast<size_t>(kind)]; }
  // Whether a write failed: the file holds the lines before it, and no end line.
  bool failed() const { return failed_; }
  // What went wrong, for the summary: "cannot write the recording FILE: REASON; ...".
  const std::string& failure() const { return failure_; }
  const std::string& path() const { return path_; }

  // The time as the lines write it: whole milliseconds as integers, else to 0.001 ms.
  static std::string time_text(double t_ms);

 private:
  bool put(const std::string& line);
  std::string line_of(double t_ms, const char* kind, const Json& fields);

  std::string path_;
  uint64_t limit_;
  uint64_t end_room_;  // kept for the end line
  std::ostream& err_;
  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t lines_ = 0;
  double last_t_ms_ = 0;
  std::array<uint64_t, static_cast<size_t>(EventKind::kCount)> dropped_{};
  bool failed_ = false;
  bool ended_ = false;
  std::string failure_;
};

}  // namespace panelsim::recording

#endif
