#ifndef PANELSIM_CLI_RECORD_OPTION_H
#define PANELSIM_CLI_RECORD_OPTION_H

// --record FILE and --record-limit BYTES of `run --for` and `serve`: the session recorded as it
// goes (docs/recording.md). The file is made before anything runs; a recording that could not
// be written whole fails a session that would have passed.

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#include "panelsim/recording/recording_file.h"
#include "panelsim/recording/session_recorder.h"
#include "panelsim/session/exit_status.h"

namespace panelsim {

struct RecordOptions {
  std::string file;  // empty: no recording
  uint64_t limit_bytes = recording::kDefaultLimitBytes;
};

inline constexpr const char* kRecordOption = "--record";
inline constexpr const char* kRecordLimitOption = "--record-limit";

// Adds --record and --record-limit to `command`.
void add_record_options(CLI::App& command, RecordOptions& options);

class SessionRecording {
 public:
  // No recording without `options.file`. Throws std::invalid_argument for a limit below the
  // smallest or a file that cannot be made (the path and the reason), std::runtime_error for a
  // project file that cannot be read.
  SessionRecording(const RecordOptions& options, const recording::RecordingHeader& header, std::ostream& err);

  // Null without a recording.
  recording::SessionRecorder* recorder() { return recorder_.get(); }
  // `status`, or, when the recording could not be written whole and the session passed, status 1,
  // with the reason on `out`.
  ExitStatus verdict(ExitStatus status, std::ostream& out) const;

 private:
  std::unique_ptr<recording::RecordingFile> file_;
  std::unique_ptr<recording::SessionRecorder> recorder_;
};

}  // namespace panelsim

#endif
