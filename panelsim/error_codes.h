#ifndef PANELSIM_ERROR_CODES_H
#define PANELSIM_ERROR_CODES_H

// Every code that panelsim writes into a plug-in's error word. The table in the README
// (section "Error codes") lists the same codes with their causes; keep both in step.

#include <cstdint>

namespace panelsim {

enum ErrorCode : int32_t {
  kOk = 0,

  // ---- Core: dispatcher, variables, chaining, canvas (1-19) ----
  kUnsupportedCommand = 1,  // no service for the command
  kUnknownMacro = 2,        // a macro ID that the project does not bind
  kUnknownVariable = 3,     // a variable name that the macro does not bind
  kOutOfRange = 4,          // a transfer that would run past the variable (the library's -4)
  kBadArgument = 5,         // null address, bad data type code, negative count, ...
  kCallDepth = 6,           // "CallMacro" nested deeper than the limit
  kBadCanvas = 7,           // a handle that names no live canvas
  kCanvasSize = 8,          // width or height outside 1..4096
  kCanvasLimit = 9,         // too many canvases alive at once

  // ---- Database (20-29) ----

  // ---- Sockets (30-39) ----

  // ---- Text encoding (40-49) ----

  // ---- Ports, delay, debug (50-59) ----

  // ---- CAN, buzzer, retentive registers (60-69) ----
};

}  // namespace panelsim

#endif
