#ifndef MACRO_RUNTIME_SERVICE_RECORDS_H
#define MACRO_RUNTIME_SERVICE_RECORDS_H

// Records of the host services: chaining, delay, ports, debug, sockets, database and text.
// Word k holds the wrapper's k-th argument, copied unchanged; what it means is the service's.
// A word that carries an address points to memory of the caller (or of the runtime, where the
// runtime handed the address out), valid at least until the request returns.

#include "record_layout.h"

MACRO_EXTERN_C_BEGIN

// "CallMacro": the address of the target's ID string, not a copy.
typedef struct CallMacroParam {
  // The caller's ID string, read during the request only.
  const char* target_id;
} CallMacroParam;

typedef struct DelayParam { MacroWord arg[1]; } DelayParam;
typedef struct OutportParam { MacroWord arg[3]; } OutportParam;
typedef struct InportParam { MacroWord arg[4]; } InportParam;
typedef struct SetComParamParam { MacroWord arg[6]; } SetComParamParam;
typedef struct DebugParam { MacroWord arg[3]; } DebugParam;

typedef struct OpenSocketParam { MacroWord arg[3]; } OpenSocketParam;
typedef struct AcceptSocketParam { MacroWord arg[1]; } AcceptSocketParam;
typedef struct SendSocketParam { MacroWord arg[3]; } SendSocketParam;
typedef struct RecvSocketParam { MacroWord arg[4]; } RecvSocketParam;
typedef struct CloseSocketParam { MacroWord arg[1]; } CloseSocketParam;

// "SqlCmd" and "SqlCmdEx"; "SqlSelect" and "SqlSelectEx"; "SqlFree".
typedef struct SqlCmdParam { MacroWord arg[2]; } SqlCmdParam;
typedef struct SqlSelectParam { MacroWord arg[5]; } SqlSelectParam;
typedef struct SqlFreeParam { MacroWord arg[1]; } SqlFreeParam;

// "Utf16Strlen"; the four converters share one record.
typedef struct Utf16StrlenParam { MacroWord arg[1]; } Utf16StrlenParam;
typedef struct TextConvertParam { MacroWord arg[2]; } TextConvertParam;

MACRO_EXTERN_C_END

MACRO_PANEL_SIZE(CallMacroParam, 4);
MACRO_PANEL_SIZE(DelayParam, 4);
MACRO_PANEL_SIZE(OutportParam, 12);
MACRO_PANEL_SIZE(InportParam, 16);
MACRO_PANEL_SIZE(SetComParamParam, 24);
MACRO_PANEL_SIZE(DebugParam, 12);
MACRO_PANEL_SIZE(OpenSocketParam, 12);
MACRO_PANEL_SIZE(AcceptSocketParam, 4);
MACRO_PANEL_SIZE(SendSocketParam, 12);
MACRO_PANEL_SIZE(RecvSocketParam, 16);
MACRO_PANEL_SIZE(CloseSocketParam, 4);
MACRO_PANEL_SIZE(SqlCmdParam, 8);
MACRO_PANEL_SIZE(SqlSelectParam, 20);
MACRO_PANEL_SIZE(SqlFreeParam, 4);
MACRO_PANEL_SIZE(Utf16StrlenParam, 4);
MACRO_PANEL_SIZE(TextConvertParam, 8);

#endif
