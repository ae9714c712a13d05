#ifndef MACRO_RUNTIME_HOST_SERVICES_H
#define MACRO_RUNTIME_HOST_SERVICES_H

// Thin wrappers over the runtime's services. Each copies its words, in order, into the command's
// record and makes exactly one request. What each word means is the runtime's (the simulator's
// reference page documents its own); the library reads, checks and clears nothing.

#include "host_call.h"
#include "service_records.h"

MACRO_EXTERN_C_BEGIN

// Starts the macro whose ID string `target_id` names; the record carries the address, so the
// string must live until the call returns. Returns the runtime's answer.
MACRO_EXPORT MACRO_WRITES int _CallMacro(const char* target_id, HostCall host);
// Waits; a failure shows only in g_Errno.
MACRO_EXPORT void _Delay(MacroWord delay, HostCall host);
MACRO_EXPORT MACRO_WRITES int _Outport(MacroWord a1, MacroWord a2, MacroWord a3, HostCall host);
MACRO_EXPORT int _Inport(MacroWord a1, MacroWord a2, MacroWord a3, MacroWord a4, HostCall host);
MACRO_EXPORT MACRO_WRITES int _SetComParam(MacroWord a1, MacroWord a2, MacroWord a3, MacroWord a4,
                                           MacroWord a5, MacroWord a6, HostCall host);
// Passes three words to the runtime's debug output; formats nothing itself.
MACRO_EXPORT int _Debug(MacroWord a1, MacroWord a2, MacroWord a3, HostCall host);

// Sockets: each returns the runtime's answer unchanged.
MACRO_EXPORT int _OpenSocket(MacroWord a1, MacroWord a2, MacroWord a3, HostCall host);
MACRO_EXPORT int _AcceptSocket(MacroWord a1, HostCall host);
MACRO_EXPORT MACRO_WRITES int _SendSocket(MacroWord a1, MacroWord a2, MacroWord a3, HostCall host);
MACRO_EXPORT int _RecvSocket(MacroWord a1, MacroWord a2, MacroWord a3, MacroWord a4,
                             HostCall host);
MACRO_EXPORT int _CloseSocket(MacroWord a1, HostCall host);

// Database: each returns g_Errno as the runtime left it after the request (its answer is dropped).
MACRO_EXPORT MACRO_WRITES int _SqlCmd(MacroWord a1, MacroWord a2, HostCall host);
MACRO_EXPORT MACRO_WRITES int _SqlCmdEx(MacroWord a1, MacroWord a2, HostCall host);
MACRO_EXPORT int _SqlSelect(MacroWord a1, MacroWord a2, MacroWord a3, MacroWord a4, MacroWord a5,
                            HostCall host);
MACRO_EXPORT int _SqlSelectEx(MacroWord a1, MacroWord a2, MacroWord a3, MacroWord a4,
                              MacroWord a5, HostCall host);
MACRO_EXPORT int _SqlFree(MacroWord a1, HostCall host);

// Text encoding: each returns the runtime's answer unchanged.
MACRO_EXPORT int _Utf16Strlen(MacroWord a1, HostCall host);
MACRO_EXPORT int _Utf8Str2Utf16Str(MacroWord a1, MacroWord a2, HostCall host);
MACRO_EXPORT int _Utf16Str2Utf8Str(MacroWord a1, MacroWord a2, HostCall host);
MACRO_EXPORT int _Utf16Str2GbStr(MacroWord a1, MacroWord a2, HostCall host);
MACRO_EXPORT int _GbStr2Utf16Str(MacroWord a1, MacroWord a2, HostCall host);

MACRO_EXTERN_C_END

#endif
