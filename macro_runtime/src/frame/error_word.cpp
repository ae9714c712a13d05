// The plug-in's error word: zero-initialised storage, written only by the runtime.
#include "macro_runtime/host_call.h"

extern "C" {

int32_t g_Errno;

int GetError(void) { return g_Errno; }

}
