/*
 * Stores the trace's slots and macro names as they are needed, and writes the kept trace out as
 * JSON lines. The header line comes first, with its counts summed from the counters, then the ring
 * is walked from its oldest line.
 */
#include "panelsim/trace_lines/kept_trace.h"

#include <cstring>

namespace panelsim {

uint32_t KeptTrace::new_slot() {
  // May move every line, which ends the validity of references from line().
  lines_.emplace_back();
  return static_cast<uint32_t>(lines_.size() - 1);
}

const char* KeptTrace::own_name(const char* name) {
  for (const std::string& known : names_) {
    if (std::strcmp(known.c_str(), name) == 0) return known.c_str();
  }
  return names_.emplace_back(name).c_str();
}

std::string KeptTrace::text() const {
  std::string out;
  // next_ stays 0 until the ring is full, so this is the oldest line in both states.
  const TraceLine* first = ring_.empty() ? nullptr : &lines_[ring_[next_ % ring_.size()]];
  out += '{';
  if (first != nullptr && first->timed) {
    out += "\"t_ms\":";
    append_json_number(out, first->t_ms);
    out += ',';
  }
  out += "\"kept_lines\":";
  append_json_number(out, static_cast<int64_t>(kept_));
  out += ",\"left_out\":";
  append_json_number(out, static_cast<int64_t>(left_out()));
  uint64_t requests = 0;
  for (const uint64_t n : counts_) requests += n;
  out += ",\"requests\":";
  append_json_number(out, static_cast<int64_t>(requests));
  out += ",\"counts\":{";
  bool any = false;
  for (int i = 0; i <= kCommandCount; ++i) {
    if (counts_[i] == 0) continue;
    if (any) out += ',';
    append_json_string(out, i < kCommandCount ? command_name(i) : "(not a command)");
    out += ':';
    append_json_number(out, static_cast<int64_t>(counts_[i]));
    any = true;
  }
  out += "}}\n";
  // A full ring of 3 with next_ at 1 is written in the order 1, 2, 0.
  for (size_t i = 0; i < ring_.size(); ++i) append_trace_line(out, lines_[ring_[(next_ + i) % ring_.size()]]);
  return out;
}

}  // namespace panelsim
