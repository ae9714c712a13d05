#ifndef PANELSIM_TRACE_LINES_KEPT_TRACE_H
#define PANELSIM_TRACE_LINES_KEPT_TRACE_H

// A trace kept in memory, bounded: the last lines (requests, run marks) and the count of every
// command, written only when someone will read it (a scenario case that did not pass, or every
// case when asked). Its first line says how many requests there were, how many lines were left
// out before the kept ones, and the requests per command.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "panelsim/commands/command_catalog.h"
#include "panelsim/trace_lines/trace_line.h"

namespace panelsim {

class KeptTrace {
 public:
  // The lines kept when the owner names no other number: enough for the requests that led up to
  // a failure, and under 1 MiB written for a trace of short requests.
  static constexpr size_t kDefaultLines = 1000;

  explicit KeptTrace(size_t lines = kDefaultLines) : capacity_(lines == 0 ? 1 : lines) {}

  // The lines live in slots of this trace, reused once their line is left out (or, for a trace
  // that writes its lines at once, once written), so that a request moves no line and allocates
  // nothing. The slot of a new line, its values those of an older one:
  uint32_t open_slot() {
    if (free_.empty()) return new_slot();
    const uint32_t slot = free_.back();
    free_.pop_back();
    return slot;
  }
  // A slot's line; valid until the next open_slot().
  TraceLine& line(uint32_t slot) { return lines_[slot]; }
  // Keeps the line of `slot` (whose macro name is one of own_name's); the oldest line is left out
  // once `lines` are kept.
  void keep(uint32_t slot) {
    ++total_;
    if (ring_.size() < capacity_) {
      ring_.push_back(slot);
      ++kept_;
      return;
    }
    free_.push_back(ring_[next_]);
    ring_[next_] = slot;
    if (++next_ == capacity_) next_ = 0;
  }
  // The line of `slot` is not kept: its slot is free.
  void release(uint32_t slot) { free_.push_back(slot); }
  // One request of command `index` (-1: a name that is no command).
  void count(int index) { ++counts_[index < 0 ? kCommandCount : index]; }
  // A copy of `name` that lives as long as this trace.
  const char* own_name(const char* name);

  bool empty() const { return kept_ == 0; }
  uint64_t left_out() const { return total_ - kept_; }
  // The whole trace as JSON lines: the line of counts, then the kept lines, oldest first.
  std::string text() const;

 private:
  uint32_t new_slot();

  size_t capacity_;
  std::vector<TraceLine> lines_;  // the slots
  std::vector<uint32_t> free_;    // slots of no line
  std::vector<uint32_t> ring_;    // the kept lines' slots; grows to capacity_, then the oldest is replaced
  size_t next_ = 0;               // the place in ring_ of the oldest line once it is full
  size_t kept_ = 0;
  uint64_t total_ = 0;           // lines kept or left out
  uint64_t counts_[kCommandCount + 1] = {};  // the last: names that are no command
  std::deque<std::string> names_;            // a deque: a name's address stays put
};

}  // namespace panelsim

#endif
