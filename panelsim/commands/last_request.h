#ifndef PANELSIM_COMMANDS_LAST_REQUEST_H
#define PANELSIM_COMMANDS_LAST_REQUEST_H

// What the dispatcher keeps of the latest request, for the report of a run that crashed or was
// stopped: a copy of the record (the macro's own record usually lies in a stack frame that is gone
// by then), decoded only when it is reported.

#include <cstddef>
#include <cstdint>

namespace panelsim {

// The largest record of any command (SysInfo-sized records are pointers, so 64 bytes hold all).
constexpr size_t kMaxRecordBytes = 64;

struct LastRequest {
  uint64_t number = 0;          // in its top-level run, from 1; 0: the run made no request
  int command = -1;             // command_catalog.h index; -1: a name that is no command
  const char* macro = "";       // the name of the macro that sent it (the project's, stable)
  int depth = 0;                // 1 for the top-level macro, 2 inside its "CallMacro" target
  bool has_record = false;      // false: the record address was null
  bool answered = false;        // false: it was being served when the run ended
  int result = 0;               // the answer, when answered
  int32_t error_word = 0;       // the error word after the answer
  alignas(8) unsigned char record[kMaxRecordBytes];
};

// How many bytes the record of command `index` holds (0 for -1).
size_t request_record_bytes(int index);

}  // namespace panelsim

#endif
