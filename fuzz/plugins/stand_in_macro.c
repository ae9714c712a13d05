/* A macro plug-in that the project files of project_load_fuzz bind: it exports what the loader
   checks (macroID, g_Errno, one entry point) and does nothing, since the target only loads. Built
   once per macro of the seeds, with its ID and entry (FUZZ_MACRO_ID, FUZZ_SUB_MACRO). */
#include "macro_runtime/host_call.h"

const char* const macroID = FUZZ_MACRO_ID;
int32_t g_Errno;

#ifdef FUZZ_SUB_MACRO
int16_t _macro_sub(HostCall host, int16_t arg) {
  (void)host;
  return arg;
}
#else
int _macro_main(HostCall host) {
  (void)host;
  return 0;
}
#endif
