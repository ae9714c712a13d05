#include "panelsim/dispatch/trace.h"

#include <algorithm>

#include "panelsim/commands/command_catalog.h"

namespace panelsim {
namespace {

// A stream's trace is written in blocks of about this size, when each line is not flushed.
constexpr size_t kWriteBlockBytes = 64 << 10;

}  // namespace

void Trace::begin(const char* macro, const char* command, int depth) {
  begin(macro, command_index(command), command, depth);
}

void Trace::annotate_words(const MacroWord* words, size_t count, unsigned address_mask) {
  TraceLine* line = open_line();
  if (line == nullptr) return;
  line->add_field("words", TraceField::Kind::kWords).number = address_mask;
  line->word_count = std::min(count, TraceLine::kMaxWords);
  std::copy(words, words + line->word_count, line->words);
}

void Trace::abandon(const char* why) {
  while (on_ && !open_.empty()) {
    TraceLine& line = lines_->line(open_.back());
    line.kind = TraceLine::Kind::kAbandoned;
    line.ended.assign(why);
    close_line();
  }
  open_.clear();
  flush();
}

void Trace::mark(int64_t at_ms, const std::string& fields) {
  if (!on_) return;
  const uint32_t slot = lines_->open_slot();
  TraceLine& line = lines_->line(slot);
  line.kind = TraceLine::Kind::kWhole;
  line.timed = clock_.now_ms != nullptr;
  line.t_ms = at_ms;
  line.whole = fields;
  put(slot);
}

namespace {

std::string run_fields(const TraceRun& run) {
  return "\"macro\":" + Trace::quote(run.macro) + ",\"cause\":" + Trace::quote(run.cause);
}

}  // namespace

void Trace::mark_run_start(const TraceRun& run) {
  if (!on_) return;
  mark(run.start_ms, "\"run\":\"start\"," + run_fields(run));
}

void Trace::mark_run_end(const TraceRun& run) {
  if (!on_) return;
  const std::string how = run.ended == nullptr ? "\"result\":" + std::to_string(run.result)
                                               : "\"ended\":" + quote(run.ended);
  mark(run.end_ms, "\"run\":\"end\"," + run_fields(run) + ",\"start_ms\":" + std::to_string(run.start_ms) +
                       ",\"end_ms\":" + std::to_string(run.end_ms) + "," + how);
  // A trace written after each run is whole up to this line also when the next run ends the
  // process (a sanitizer's report, a session that is killed).
  flush();
}

void Trace::write(uint32_t slot) {
  const size_t before = pending_.size();
  append_trace_line(pending_, lines_->line(slot));
  lines_->release(slot);
  const size_t size = pending_.size() - before;
  if (cap_ > 0 && written_ + size > cap_) {
    pending_.resize(before);
    TraceLine cut;
    cut.kind = TraceLine::Kind::kWhole;
    cut.timed = clock_.now_ms != nullptr;
    cut.t_ms = now_ms();
    cut.whole = "\"trace_cut\":true,\"cap_bytes\":" + std::to_string(cap_) +
                ",\"note\":\"the trace reached its size cap; later requests are not written\"";
    append_trace_line(pending_, cut);
    flush();
    cut_ = true;
    on_ = false;  // from now on the dispatcher takes its path without a trace
    out_ = nullptr;
    for (const uint32_t open : open_) lines_->release(open);
    open_.clear();
    return;
  }
  written_ += size;
  // Flushed line by line (unless told otherwise), so that the trace is whole up to the last
  // request also when the simulator is killed.
  if (flush_each_line_) {
    flush();
  } else if (pending_.size() >= kWriteBlockBytes) {
    write_pending();
  }
}

void Trace::write_pending() {
  if (out_ == nullptr || pending_.empty()) return;
  out_->write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
  pending_.clear();
}

void Trace::flush() {
  if (out_ == nullptr) return;
  write_pending();
  out_->flush();
}

std::string Trace::quote(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

}  // namespace panelsim
