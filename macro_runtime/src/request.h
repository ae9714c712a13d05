#ifndef MACRO_RUNTIME_SRC_REQUEST_H
#define MACRO_RUNTIME_SRC_REQUEST_H

// The one path by which the library talks to the runtime: a record on the caller's stack, one
// HostCall, the plug-in's own error word.

#include "macro_runtime/host_call.h"
#include "macro_runtime/record_layout.h"

namespace macro_runtime {

template <typename Record>
inline int send(const char* command, Record& record, HostCall host) {
  return host(command, &record, &g_Errno);
}

// For records that are nothing but argument words: word k is argument k, copied unchanged.
template <typename Record, typename... Words>
inline int send_words(const char* command, HostCall host, Words... words) {
  static_assert(sizeof(Record) == sizeof...(Words) * sizeof(MacroWord), "one word per argument");
  Record record = {{static_cast<MacroWord>(words)...}};
  return send(command, record, host);
}

}  // namespace macro_runtime

#endif
