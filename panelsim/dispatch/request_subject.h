#ifndef PANELSIM_DISPATCH_REQUEST_SUBJECT_H
#define PANELSIM_DISPATCH_REQUEST_SUBJECT_H

// What a request named, in a few words for the console: the variable and index of a transfer,
// the target of "CallMacro", the canvas, socket, port or result-table handle, the SQL text.

#include <string>

namespace panelsim {

// `command` is an index of command_catalog.h or -1; `params` the request's record (laid out as
// in the macro_runtime/*_records.h headers), read only while the request is being served. Empty when the
// command names nothing worth telling, or the record is null.
std::string request_subject(int command, const void* params);

}  // namespace panelsim

#endif
