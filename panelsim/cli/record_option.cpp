/*
 * Declares the two recording options on a command and carries one session's recording from its
 * start to its exit status. The parser fills RecordOptions, and SessionRecording opens the file
 * from it and builds a recorder on that file. After the session, verdict() lets a failed recording
 * change the status.
 */
#include "panelsim/cli/record_option.h"

#include <stdexcept>

namespace panelsim {

void add_record_options(CLI::App& command, RecordOptions& options) {
  CLI::Option* record = command.add_option(kRecordOption, options.file,
                                           "Record the session to FILE as it goes (JSON Lines, docs/recording.md)");
  // AsSizeValue(false) reads the suffixes in steps of 1024, so "2K" stores 2048. needs(record)
  // makes a limit without --record a parse error.
  command
      .add_option(kRecordLimitOption, options.limit_bytes,
                  "With --record: stop adding events at SIZE bytes (suffixes K, M, G: 1024-based); default 256M")
      ->transform(CLI::AsSizeValue(false))
      ->needs(record);
}

SessionRecording::SessionRecording(const RecordOptions& options, const recording::RecordingHeader& header,
                                   std::ostream& err) {
  if (options.file.empty()) return;
  if (options.limit_bytes < recording::kSmallestLimitBytes) {
    throw std::invalid_argument(std::string(kRecordLimitOption) + " " + std::to_string(options.limit_bytes) +
                                ": the smallest limit is " + std::to_string(recording::kSmallestLimitBytes) +
                                " bytes (a header and an end line)");
  }
  try {
    file_ = std::make_unique<recording::RecordingFile>(options.file, options.limit_bytes, err);
  } catch (const std::runtime_error& error) {
    throw std::invalid_argument(error.what());  // a path of the command line: status 2
  }
  // file_ is declared before recorder_, so the recorder is destroyed first, while the file it was
  // given still exists.
  recorder_ = std::make_unique<recording::SessionRecorder>(*file_, header);
}

ExitStatus SessionRecording::verdict(ExitStatus status, std::ostream& out) const {
  if (!file_ || !file_->failed()) return status;
  out << "panelsim: " << file_->failure() << "\n";
  // A session that already failed keeps its own status.
  return status == ExitStatus::kPassed ? ExitStatus::kProjectError : status;
}

}  // namespace panelsim
