#ifndef PANELSIM_TRACE_H
#define PANELSIM_TRACE_H

// The optional request trace: one JSON line per request, written when the request has been
// served (so the lines of a "CallMacro" target come before the "CallMacro" line itself). A size
// cap bounds it: the line that would pass the cap is replaced by one that says the trace was cut,
// and nothing is written after it.

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>


namespace panelsim {

// The cap when the command line sets none.
constexpr uint64_t kDefaultTraceCapBytes = 64ull << 20;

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

  static std::string quote(const std::string& text);

 private:
  struct Line {
    std::string macro;
    std::string command;
    int depth = 0;
    std::vector<std::pair<std::string, std::string>> fields;
  };
  std::string opening(const Line& line) const;
  void write(const std::string& text);

  std::ostream* out_ = nullptr;
  std::vector<Line> open_;
  uint64_t cap_ = 0;
  uint64_t written_ = 0;
  bool cut_ = false;
  bool flush_each_line_ = true;
};

}  // namespace panelsim

#endif
