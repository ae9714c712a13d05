/* The macro ID of the library when it is linked into a test executable. */
#include "macro_runtime/host_call.h"
const char* const macroID = "0123456789ab4def8123456789abcdef";
