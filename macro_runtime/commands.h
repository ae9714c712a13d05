#ifndef MACRO_RUNTIME_COMMANDS_H
#define MACRO_RUNTIME_COMMANDS_H

// The 33 command names of HostCall, matched exactly by the runtime, case included.
// Each is declared once here; library and runtime use these constants, never literals.

// Variable access.
static const char MACRO_CMD_LOAD_REG_INFO[] = "LoadRegInfo";
static const char MACRO_CMD_GET_MEM[] = "GetMem";
static const char MACRO_CMD_SET_MEM[] = "SetMem";
static const char MACRO_CMD_BYTE_ORDER[] = "ByteOrder";

// Chaining, timing, ports, debug.
static const char MACRO_CMD_CALL_MACRO[] = "CallMacro";
static const char MACRO_CMD_DELAY[] = "Delay";
static const char MACRO_CMD_OUTPORT[] = "Outport";
static const char MACRO_CMD_INPORT[] = "Inport";
static const char MACRO_CMD_SET_COM_PARAM[] = "SetComParam";
static const char MACRO_CMD_DEBUG[] = "Debug";

// Sockets.
static const char MACRO_CMD_OPEN_SOCKET[] = "OpenSocket";
static const char MACRO_CMD_ACCEPT_SOCKET[] = "AcceptSocket";
static const char MACRO_CMD_SEND_SOCKET[] = "SendSocket";
static const char MACRO_CMD_RECV_SOCKET[] = "RecvSocket";
static const char MACRO_CMD_CLOSE_SOCKET[] = "CloseSocket";

// Database.
static const char MACRO_CMD_SQL_CMD[] = "SqlCmd";
static const char MACRO_CMD_SQL_CMD_EX[] = "SqlCmdEx";
static const char MACRO_CMD_SQL_SELECT[] = "SqlSelect";
static const char MACRO_CMD_SQL_SELECT_EX[] = "SqlSelectEx";
static const char MACRO_CMD_SQL_FREE[] = "SqlFree";

// Text encoding.
static const char MACRO_CMD_UTF16_STRLEN[] = "Utf16Strlen";
static const char MACRO_CMD_UTF8_TO_UTF16[] = "Utf8-Utf16";
static const char MACRO_CMD_UTF16_TO_UTF8[] = "Utf16-Utf8";
static const char MACRO_CMD_UTF16_TO_GB[] = "Utf16-Gb";
static const char MACRO_CMD_GB_TO_UTF16[] = "Gb-Utf16";

// Panel and canvas.
static const char MACRO_CMD_LOAD_SYS_INFO[] = "LoadSysInfo";
static const char MACRO_CMD_CREATE_CANVAS[] = "CreateCanvas";
static const char MACRO_CMD_FREE_CANVAS[] = "FreeCanvas";
static const char MACRO_CMD_DRAW_LINE[] = "DrawLine";
static const char MACRO_CMD_DRAW_POLYGON[] = "DrawPolygon";
static const char MACRO_CMD_LOAD_ARC_PT[] = "LoadArcPt";
static const char MACRO_CMD_RENDER[] = "Render";
static const char MACRO_CMD_DRAW_PIE[] = "DrawPie";

#endif
