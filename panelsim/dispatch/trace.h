#ifndef PANELSIM_TRACE_H
#define PANELSIM_TRACE_H

// The optional request trace: one JSON line per request, written when the request has been
// served (so the lines of a "CallMacro" target come before the "CallMacro" line itself), and a
// line of its own where each top-level run starts and ends. Every line begins with the session's
// time, read from the clock that the trace's owner gives it. The trace goes to a stream, or is
// kept in memory (kept_trace.h) until its owner writes it. A size cap bounds a stream's trace: the
// line that would pass the cap is replaced by one that says the trace was cut, and nothing is
// written after it.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "panelsim/trace_lines/kept_trace.h"
#include "panelsim/trace_lines/trace_line.h"


namespace panelsim {

// The cap when the command line sets none.
constexpr uint64_t kDefaultTraceCapBytes = 64ull << 20;

// Where the trace's times come from: the session's clock of its owner (dispatch knows no clock of
// its own), in milliseconds of the session. Read only for a line that is written.
struct TraceClock {
  int64_t (*now_ms)(const void* context) = nullptr;  // null: the lines carry no time
  const void* context = nullptr;
};

// A top-level run as its marks show it.
struct TraceRun {
  std::string macro;
  std::string cause;              // the trigger as the summary shows it, or "by hand"
  int64_t start_ms = 0;
  int64_t end_ms = 0;             // the end mark only
  int result = 0;                 // of a run that returned
  const char* ended = nullptr;    // how a run that did not return ended ("crashed", ...); null: it returned
};

class Trace {
 public:
  // A trace that writes nothing; annotate() is then a no-op.
  Trace() = default;
  // Writes to `out`, which must outlive the trace.
  explicit Trace(std::ostream* out) { set_output(out); }
  ~Trace() { flush(); }
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  bool enabled() const { return on_; }
  void set_output(std::ostream* out) {
    out_ = out;
    kept_ = nullptr;
    lines_ = &unkept_;
    on_ = out != nullptr;
    open_.clear();
  }
  // Keeps the lines in `kept` (which must outlive the trace's use of it) instead of writing them.
  void keep_in(KeptTrace* kept) {
    out_ = nullptr;
    kept_ = kept;
    lines_ = kept != nullptr ? kept : &unkept_;
    on_ = kept != nullptr;
    open_.clear();
    last_macro_ = nullptr;  // a name that this kept trace does not own yet
  }
  // Off: lines are gathered and written in blocks, after each run and when a run is stopped, for
  // a trace that is read after the session. On (the default): each line is written and flushed.
  void flush_each_line(bool on) { flush_each_line_ = on; }
  // Writes the lines gathered so far to the stream and flushes it.
  void flush();
  // At most `bytes` of request lines written to a stream (0: no cap), counted from now.
  void set_cap(uint64_t bytes) { cap_ = bytes; }
  uint64_t cap() const { return cap_; }
  // The cap was reached: the trace ends with the line that says so.
  bool was_cut() const { return cut_; }
  // The clock's time now (0 without one).
  int64_t now_ms() const { return clock_.now_ms == nullptr ? 0 : clock_.now_ms(clock_.context); }
  // The lines from now on carry the time of `clock` ({}: none); returns the clock before.
  TraceClock set_clock(TraceClock clock) {
    const TraceClock before = clock_;
    clock_ = clock;
    return before;
  }

  // Add a field to the line of the request being served; `key` is a literal. A string:
  void annotate(const char* key, std::string_view value) {
    if (TraceLine* line = open_line()) line->add_field(key, TraceField::Kind::kText).set_text(value);
  }
  // A value that is already JSON (true/false, an array):
  void annotate_json(const char* key, std::string_view json) {
    if (TraceLine* line = open_line()) line->add_field(key, TraceField::Kind::kJson).set_text(json);
  }
  void annotate_number(const char* key, int64_t value) {
    if (TraceLine* line = open_line()) line->add_field(key, TraceField::Kind::kNumber).number = value;
  }
  // The record's argument words, as "words": integers, and in hex those of `address_mask` (bit
  // k: word k). At most TraceLine::kMaxWords.
  void annotate_words(const MacroWord* words, size_t count, unsigned address_mask);

  // The dispatcher brackets every request with these two. `command` is the command's index, or
  // -1 for a name that is no command, which `text` then gives.
  void begin(const char* macro, int command, const char* text, int depth) {
    if (!on_) return;
    const uint32_t slot = lines_->open_slot();
    open_.push_back(slot);
    TraceLine& line = lines_->line(slot);
    line.kind = TraceLine::Kind::kRequest;
    line.macro = owned_macro_name(macro);
    line.command = command;
    if (command < 0) line.command_text.assign(text);
    line.depth = depth;
    line.field_count = 0;
    line.word_count = 0;
    if (kept_ != nullptr) kept_->count(command);
  }
  // The same, the command found by its name.
  void begin(const char* macro, const char* command, int depth);
  void end(int result, int32_t error_word) {
    if (!on_ || open_.empty()) return;
    TraceLine& line = lines_->line(open_.back());
    line.result = result;
    line.error_word = error_word;
    close_line();
  }
  // The requests being served when a run ended without returning (a crash, a stop) get their
  // lines, innermost first, with "ended": `why` in place of the answer.
  void abandon(const char* why);
  // The lines that mark where a top-level run started and where it ended, at the run's times.
  void mark_run_start(const TraceRun& run);
  void mark_run_end(const TraceRun& run);

  static std::string quote(std::string_view text);

 private:
  TraceLine* open_line() { return on_ && !open_.empty() ? &lines_->line(open_.back()) : nullptr; }
  // The innermost open line, stamped with the time now, is written or kept, then closed.
  void close_line() {
    const uint32_t slot = open_.back();
    open_.pop_back();
    TraceLine& line = lines_->line(slot);
    line.timed = clock_.now_ms != nullptr;
    line.t_ms = now_ms();
    put(slot);
  }
  // Keeps or writes the line of `slot`.
  void put(uint32_t slot) {
    if (kept_ != nullptr) {
      kept_->keep(slot);
    } else {
      write(slot);
    }
  }
  void mark(int64_t at_ms, const std::string& fields);
  // Writes the line of `slot` to the stream.
  void write(uint32_t slot);
  void write_pending();
  const char* owned_macro_name(const char* name) {
    if (kept_ == nullptr) return name;  // a stream's line is written while the name lives
    if (name != last_macro_) {
      last_macro_ = name;
      last_macro_owned_ = kept_->own_name(name);
    }
    return last_macro_owned_;
  }

  bool on_ = false;
  std::ostream* out_ = nullptr;
  KeptTrace* kept_ = nullptr;
  KeptTrace unkept_{1};          // the slots of a trace that writes its lines
  KeptTrace* lines_ = &unkept_;  // where the lines live: kept_, else unkept_
  TraceClock clock_;
  std::vector<uint32_t> open_;  // the slots of the requests being served, innermost last
  const char* last_macro_ = nullptr;        // the name a request came from last, as given
  const char* last_macro_owned_ = nullptr;  // and as the kept trace owns it
  std::string pending_;                     // formatted, not yet written to out_
  uint64_t cap_ = 0;
  uint64_t written_ = 0;
  bool cut_ = false;
  bool flush_each_line_ = true;
};

// Gives `trace` the time of `clock` while the scope lives, then the clock it had before: for an
// owner whose clock lives shorter than the trace (a session of triggers on a simulator).
class TraceClockScope {
 public:
  TraceClockScope(Trace& trace, TraceClock clock) : trace_(trace), before_(trace.set_clock(clock)) {}
  ~TraceClockScope() { trace_.set_clock(before_); }
  TraceClockScope(const TraceClockScope&) = delete;
  TraceClockScope& operator=(const TraceClockScope&) = delete;

 private:
  Trace& trace_;
  TraceClock before_;
};

}  // namespace panelsim

#endif
