#ifndef PANELSIM_TRACE_DECODE_H
#define PANELSIM_TRACE_DECODE_H

// The decoded fields of a request's trace line, read from its record (laid out as in
// macro_runtime/*_records.h): variable names, indices, counts, handles, argument words (addresses
// in hex), the bytes of a transfer.

#include "panelsim/core/trace.h"

namespace panelsim {

// Fields known before the request is served. `command` is an index of command_catalog.h or -1.
void decode_request(Trace& trace, int command, const void* params);
// Fields that the answer filled in.
void decode_answer(Trace& trace, int command, const void* params, int result);

}  // namespace panelsim

#endif
