#ifndef PANELSIM_TRACE_H
#define PANELSIM_TRACE_H

// The optional request trace: one JSON line per request, written when the request has been
// served (so the lines of a "CallMacro" target come before the "CallMacro" line itself).

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace panelsim {

class Trace {
 public:
  // A trace that writes nothing; annotate() is then a no-op.
  Trace() = default;
  // Writes to `out`, which must outlive the trace.
  explicit Trace(std::ostream* out) : out_(out) {}

  bool enabled() const { return out_ != nullptr; }
  void set_output(std::ostream* out) { out_ = out; }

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

  static std::string quote(const std::string& text);

 private:
  struct Line {
    std::string macro;
    std::string command;
    int depth = 0;
    std::vector<std::pair<std::string, std::string>> fields;
  };
  std::ostream* out_ = nullptr;
  std::vector<Line> open_;
};

}  // namespace panelsim

#endif
