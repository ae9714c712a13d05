#ifndef PANELSIM_TRACE_H
#define PANELSIM_TRACE_H

// The optional request trace: one JSON line per request, written when the request has been
// served (so the lines of a "CallMacro" target come before the "CallMacro" line itself), and a
// line of its own where each top-level run starts and ends. Every line begins with the session's
// time, read from the clock that the trace's owner gives it. A size cap bounds it: the line that
// would pass the cap is replaced by one that says the trace was cut, and nothing is written after
// it.

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>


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
  explicit Trace(std::ostream* out) : out_(out) {}

  bool enabled() const { return out_ != nullptr; }
  void set_output(std::ostream* out) { out_ = out; }
  // Off: lines are buffered and written when the stream is flushed (by its owner, after each run),
  // for a session that is not watched while it runs. On (the default): each line is flushed.
  void flush_each_line(bool on) { flush_each_line_ = on; }
  // At most `bytes` of request lines (0: no cap), counted from now.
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

  // Adds a string field to the line of the request being served.
  void annotate(const std::string& key, const std::string& value) {
    if (out_ == nullptr || open_.empty()) return;
    open_.back().fields.emplace_back(key, quote(value));
  }
  // Adds a field whose value is already JSON (a number, true/false, an array).
  void annotate_json(const std::string& key, const std::string& json) {
    if (out_ == nullptr || open_.empty()) return;
    open_.back().fields.emplace_back(key, json);
  }

  // The dispatcher brackets every request with these two.
  void begin(const char* macro, const char* command, int depth);
  void end(int result, int32_t error_word);
  // The requests being served when a run ended without returning (a crash, a stop) get their
  // lines, innermost first, with "ended": `why` in place of the answer.
  void abandon(const char* why);
  // The lines that mark where a top-level run started and where it ended, at the run's times.
  void mark_run_start(const TraceRun& run);
  void mark_run_end(const TraceRun& run);

  static std::string quote(const std::string& text);

 private:
  struct Line {
    std::string macro;
    std::string command;
    int depth = 0;
    std::vector<std::pair<std::string, std::string>> fields;
  };
  // `{"t_ms":N,` of the clock now (`{` without a clock); `at_ms` for a line of a known time.
  std::string time_field() const;
  std::string time_field(int64_t at_ms) const;
  std::string opening(const Line& line) const;
  std::string run_fields(const TraceRun& run) const;
  void write(const std::string& text);

  std::ostream* out_ = nullptr;
  TraceClock clock_;
  std::vector<Line> open_;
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
