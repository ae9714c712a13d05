#ifndef MACRO_RUNTIME_HOST_CALL_H
#define MACRO_RUNTIME_HOST_CALL_H

#include <stdint.h>

#include "export.h"

MACRO_EXTERN_C_BEGIN

// The runtime's dispatcher, handed to the entry point. `command` is one of the names of
// commands.h. `params` points to that command's record, owned by the caller and valid only until
// the call returns: the runtime keeps no pointer into it. `err` points to the calling plug-in's
// g_Errno, which the runtime writes on failure. The call is synchronous; the result means what
// the command says.
typedef int (*HostCall)(const char* command, void* params, int32_t* err);

// The plug-in's own macro ID: 32 lower-case hex digits, a version-4 UUID without hyphens.
// Points into the plug-in's read-only data; never changes.
extern MACRO_EXPORT const char* const macroID;

// The plug-in's error word: 0 at load, written only by the runtime through HostCall's `err`.
// Nothing in the plug-in resets it.
extern MACRO_EXPORT int32_t g_Errno;

// Returns g_Errno, unchanged.
MACRO_EXPORT int GetError(void);

// Entry points: a plug-in defines exactly one of them.
// A main macro: runs the macro once; the project's macros return 0.
MACRO_EXPORT int _macro_main(HostCall host);
// A sub-macro: `arg` is the caller's 16-bit argument.
MACRO_EXPORT int16_t _macro_sub(HostCall host, int16_t arg);

MACRO_EXTERN_C_END

#endif
