/*
 * Appends JSON lines to one descriptor while counting the bytes of its whole lines. event() and
 * end() build their text in line_of() and, like header(), write through put(), which alone
 * advances size_; the limit checks read that count. The expected order is header(), the events,
 * then one end(), after which further events are ignored. The first failed write sets failed_, and
 * put() then refuses later lines.
 */
#include "panelsim/recording/recording_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "panelsim/text/shown_path.h"

namespace panelsim::recording {
namespace {

// The end line's room: enough for the registers of most sessions, a quarter of a small limit.
constexpr uint64_t kEndRoomBytes = 64 * 1024;

// Bytes that are not UTF-8 become U+FFFD; the library's default handler would throw instead.
std::string dumped(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

// A limit of 1024 keeps 256 bytes for the end line; from 256 KiB up the room stays at 64 KiB.
RecordingFile::RecordingFile(const std::string& path, uint64_t limit_bytes, std::ostream& err)
    : path_(path), limit_(limit_bytes), end_room_(std::min(kEndRoomBytes, limit_bytes / 4)), err_(err) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    throw std::runtime_error("--record " + shown_path(path) + ": cannot make the file: " + std::strerror(errno));
  }
}

RecordingFile::~RecordingFile() {
  if (fd_ >= 0) ::close(fd_);
}

// 12.3456 is written as 12.346, 1.5 goes through 1.500 to 1.5, and 2.0004 rounds to a plain 2.
std::string RecordingFile::time_text(double t_ms) {
  const double rounded = std::round(t_ms * 1000.0) / 1000.0;
  char text[40];
  if (rounded == std::floor(rounded) && std::fabs(rounded) < 9e15) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(rounded));
    return text;
  }
  std::snprintf(text, sizeof text, "%.3f", rounded);
  std::string shown = text;
  while (shown.back() == '0') shown.pop_back();
  return shown;
}

std::string RecordingFile::line_of(double t_ms, const char* kind, const Json& fields) {
  t_ms = std::max(t_ms, last_t_ms_);
  std::string line = "{\"t_ms\":" + time_text(t_ms) + ",\"e\":\"" + kind + "\"";
  if (!fields.empty()) line += "," + dumped(fields).substr(1);  // the fields without their "{"
  else line += "}";
  line += "\n";
  return line;
}

bool RecordingFile::put(const std::string& line) {
  if (failed_) return false;
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int error = n < 0 ? errno : ENOSPC;  // a write of nothing: the disk took no more
    // What was written stays whole lines: a line cut short is taken off again.
    if (done > 0 && ::ftruncate(fd_, static_cast<off_t>(size_)) == 0) ::lseek(fd_, 0, SEEK_END);
    failed_ = true;
    failure_ = "cannot write the recording " + shown_path(path_) + ": " + std::strerror(error) + "; it holds " +
               std::to_string(lines_) + " event lines and no end line";
    err_ << "panelsim: " << failure_ << "\n" << std::flush;
    return false;
  }
  // Counted only once the whole line is out, so after a failure size_ still marks the end of the
  // last whole line, where the file is cut.
  size_ += line.size();
  return true;
}

void RecordingFile::header(const Json& header) { put(dumped(header) + "\n"); }

void RecordingFile::event(double t_ms, EventKind kind, const Json& fields) {
  if (ended_) return;
  const std::string line = line_of(t_ms, event_name(kind), fields);
  // With a limit of 1024 events may fill 768 bytes; a shorter event can still be written after a
  // longer one was dropped.
  if (size_ + line.size() + end_room_ > limit_) {
    ++dropped_[static_cast<size_t>(kind)];
    return;
  }
  if (put(line)) {
    ++lines_;
    last_t_ms_ = std::max(t_ms, last_t_ms_);
  }
}

void RecordingFile::end(double t_ms, Json registers) {
  if (ended_) return;
  ended_ = true;
  const auto make = [&](size_t left_out) {
    Json fields;
    fields["registers"] = registers;
    if (left_out > 0) fields["registers_left_out"] = left_out;
    fields["lines"] = lines_;
    Json dropped = Json::object();
    for (size_t k = 0; k < kEventNames.size(); ++k) dropped[kEventNames[k]] = dropped_[k];
    fields["dropped"] = dropped;
    return line_of(t_ms, kEndName, fields);
  };
  std::string line = make(0);
  if (size_ + line.size() > limit_) {
    // Keeps the first entries that fit beside the rest of the line and the count of those left out.
    const uint64_t room = limit_ - std::min(limit_, size_);
    const size_t all = registers.size();
    Json kept = Json::array();
    // Starts from the line with the highest possible left-out count, less the array's text, plus 2
    // for an empty []; the final count can only be shorter. Each entry then costs its text and a
    // comma.
    uint64_t used = make(all).size() - dumped(registers).size() + 2;
    for (const Json& entry : registers) {
      const uint64_t size = dumped(entry).size() + 1;
      if (used + size > room) break;
      used += size;
      kept.push_back(entry);
    }
    const size_t left_out = all - kept.size();
    // make() captures registers by reference, so the next call writes the shortened array.
    registers = std::move(kept);
    line = make(left_out);
  }
  put(line);
}

}  // namespace panelsim::recording
