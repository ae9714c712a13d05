#ifndef PANELSIM_TRIGGERS_TRIGGER_H
#define PANELSIM_TRIGGERS_TRIGGER_H

// What starts a macro on the panel without anyone asking: the start of the project, a period, an
// edge of a bit, a change of an element or range. The project file declares them per macro
// (trigger_file.h); the scheduler (scheduler.h) evaluates them.

#include <cstdint>
#include <string>

namespace panelsim::triggers {

enum class TriggerKind {
  kStart,    // once, when the session starts
  kEvery,    // every period_ms from the start
  kRising,   // the bit goes from 0 to 1
  kFalling,  // the bit goes from 1 to 0
  kEdge,     // either
  kChange,   // any byte of the range changes
};

struct Trigger {
  std::string macro;          // the macro it starts, as named under [macros]
  TriggerKind kind = TriggerKind::kStart;
  int64_t period_ms = 0;      // kEvery
  size_t area = 0;            // index of the area in the register bank (edges, changes)
  uint32_t first = 0;         // first element watched
  uint32_t count = 1;         // elements watched (1 for a bit)
  int bit = -1;               // the bit of the element; -1: the whole element, non-zero is 1
  std::string place;          // "file:line:column" of its definition, for reports
  std::string text;           // how the summary shows it: "rising LW:800.0"
};

// Watches registers: an edge or a change.
inline bool watches_registers(TriggerKind kind) {
  return kind != TriggerKind::kStart && kind != TriggerKind::kEvery;
}

}  // namespace panelsim::triggers

#endif
