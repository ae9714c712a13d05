#include "panelsim/dispatch/trace.h"

#include <cstdio>
#include <string_view>

#include "panelsim/text/utf8.h"

namespace panelsim {

void Trace::begin(const char* macro, const char* command, int depth) {
  if (out_ == nullptr) return;
  Line line;
  line.macro = macro;
  line.command = command;
  line.depth = depth;
  open_.push_back(std::move(line));
}

// First on every line, so that a reader finds the time in one place whatever the line is.
std::string Trace::time_field() const {
  return clock_.now_ms == nullptr ? "{" : time_field(now_ms());
}

std::string Trace::time_field(int64_t at_ms) const {
  return clock_.now_ms == nullptr ? "{" : "{\"t_ms\":" + std::to_string(at_ms) + ",";
}

std::string Trace::opening(const Line& line) const {
  std::string text = time_field() + "\"macro\":" + quote(line.macro) + ",\"command\":" + quote(line.command) +
                     ",\"depth\":" + std::to_string(line.depth);
  for (const auto& [key, value] : line.fields) text += "," + quote(key) + ":" + value;
  return text;
}

void Trace::end(int result, int32_t error_word) {
  if (out_ == nullptr || open_.empty()) return;
  write(opening(open_.back()) + ",\"result\":" + std::to_string(result) +
        ",\"error\":" + std::to_string(error_word) + "}\n");
  if (!open_.empty()) open_.pop_back();
}

void Trace::abandon(const char* why) {
  while (out_ != nullptr && !open_.empty()) {
    write(opening(open_.back()) + ",\"ended\":" + quote(why) + "}\n");
    if (!open_.empty()) open_.pop_back();
  }
  open_.clear();
  if (out_ != nullptr) out_->flush();
}

std::string Trace::run_fields(const TraceRun& run) const {
  return "\"macro\":" + quote(run.macro) + ",\"cause\":" + quote(run.cause);
}

void Trace::mark_run_start(const TraceRun& run) {
  if (out_ == nullptr) return;
  write(time_field(run.start_ms) + "\"run\":\"start\"," + run_fields(run) + "}\n");
}

void Trace::mark_run_end(const TraceRun& run) {
  if (out_ == nullptr) return;
  const std::string how = run.ended == nullptr ? "\"result\":" + std::to_string(run.result)
                                               : "\"ended\":" + quote(run.ended);
  write(time_field(run.end_ms) + "\"run\":\"end\"," + run_fields(run) + ",\"start_ms\":" +
        std::to_string(run.start_ms) + ",\"end_ms\":" + std::to_string(run.end_ms) + "," + how + "}\n");
  // A trace written after each run is whole up to this line also when the next run ends the
  // process (a sanitizer's report, a case that the runner kills).
  if (out_ != nullptr) out_->flush();
}

// Flushed line by line (unless told otherwise), so that the trace is whole up to the last request
// also when the simulator is killed.
void Trace::write(const std::string& text) {
  if (cap_ > 0 && written_ + text.size() > cap_) {
    *out_ << time_field() << "\"trace_cut\":true,\"cap_bytes\":" << cap_
          << ",\"note\":\"the trace reached its size cap; later requests are not written\"}\n";
    out_->flush();
    cut_ = true;
    out_ = nullptr;  // from now on the dispatcher takes its path without a trace
    open_.clear();
    return;
  }
  *out_ << text;
  if (flush_each_line_) out_->flush();
  written_ += text.size();
}

// Macros hand over texts in any encoding, and the trace keeps cut copies of them, so a byte that
// is not part of a well-formed UTF-8 character is written as U+FFFD: every line stays JSON.
std::string Trace::quote(const std::string& text) {
  std::string out = "\"";
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t at = 0; at < text.size(); ++at) {
    const unsigned char c = bytes[at];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else if (c < 0x80) {
          out += static_cast<char>(c);
        } else if (const size_t length = utf8_char(std::string_view(text).substr(at)); length > 0) {
          out.append(text, at, length);
          at += length - 1;
        } else {
          out += "\\ufffd";
        }
    }
  }
  return out + "\"";
}

}  // namespace panelsim
