#ifndef MACRO_RUNTIME_SERVICE_RECORDS_H
#define MACRO_RUNTIME_SERVICE_RECORDS_H

// Records of the host services: chaining, delay, ports, debug, sockets, database and text.
// Word k holds the wrapper's k-th argument, copied unchanged; each record's words are named with
// their kinds beside it (MACRO_WORDS_<ID>, record_layout.h). A word that carries an address
// points to memory of the caller (or of the runtime, where the runtime handed the address out),
// valid at least until the request returns.

#include "record_layout.h"

MACRO_EXTERN_C_BEGIN

// "CallMacro": the address of the target's ID string, not a copy.
typedef struct CallMacroParam {
  // The caller's ID string, read during the request only.
  const char* target_id;
} CallMacroParam;

#define MACRO_WORDS_DELAY(X) X(milliseconds, Value, "# ms")
typedef struct DelayParam { MacroWord arg[MACRO_WORD_COUNT(MACRO_WORDS_DELAY)]; } DelayParam;
#define MACRO_WORDS_OUTPORT(X) X(port, Value, "port #") X(bytes, Address, 0) X(count, Length, "# bytes")
typedef struct OutportParam { MacroWord arg[MACRO_WORD_COUNT(MACRO_WORDS_OUTPORT)]; } OutportParam;
#define MACRO_WORDS_INPORT(X) \
  X(port, Value, "port #") X(buffer, Address, 0) X(capacity, Length, "up to # bytes") X(timeout_ms, Value, 0)
typedef struct InportParam { MacroWord arg[MACRO_WORD_COUNT(MACRO_WORDS_INPORT)]; } InportParam;
#define MACRO_WORDS_SET_COM_PARAM(X)                                                        \
  X(port, Value, "port #") X(baud, Value, 0) X(data_bits, Value, 0) X(parity, Value, 0) \
  X(stop_bits, Value, 0) X(flow, Value, 0)
typedef struct SetComParamParam { MacroWord arg[MACRO_WORD_COUNT(MACRO_WORDS_SET_COM_PARAM)]; } SetComParamParam;
#define MACRO_WORDS_DEBUG(X) X(text, Text, 0) X(first, Value, 0) X(second, Value, 0)
typedef struct DebugParam { MacroWord arg[MACRO_WORD_COUNT(MACRO_WORDS_DEBUG)]; } DebugParam;

#define MACRO_WORDS_OPEN_SOCKET(X) X(host, Text, "host #") X(port, Value, "port #") X(mode, Value, 0)
typedef struct OpenSocketParam { MacroWord arg[MACRO_WORD_COUNT(MACRO_WORDS_OPEN_SOCKET)]; } OpenSocketParam;
#define MACRO_WORDS_ACCEPT_SOCKET(X) X(listening, Handle, "socket #")
typedef struct AcceptSocketParam { MacroWord arg[MACRO_WORD_COUNT(MACRO_WORDS_ACCEPT_SOCKET)]; } AcceptSocketParam;
#define MACRO_WORDS_SEND_SOCKET(X) X(socket, Handle, "socket #") X(bytes, Address, 0) X(count, Length, "# bytes")
typedef struct SendSocketParam { MacroWord arg[MACRO_WORD_COUNT(MACRO_WORDS_SEND_SOCKET)]; } SendSocketParam;
#define MACRO_WORDS_RECV_SOCKET(X) \
  X(socket, Handle, "socket #") X(buffer, Address, 0) X(capacity, Length, "up to # bytes") X(timeout_ms, Value, 0)
typedef struct RecvSocketParam { MacroWord arg[MACRO_WORD_COUNT(MACRO_WORDS_RECV_SOCKET)]; } RecvSocketParam;
#define MACRO_WORDS_CLOSE_SOCKET(X) X(socket, Handle, "socket #")
typedef struct CloseSocketParam { MacroWord arg[MACRO_WORD_COUNT(MACRO_WORDS_CLOSE_SOCKET)]; } CloseSocketParam;

// "SqlCmd" and "SqlCmdEx" share a record; so do "SqlSelect" and "SqlSelectEx", whose word 5 is
// reserved in the one and the parameters in the other.
#define MACRO_WORDS_SQL_CMD(X) X(sql, Text, "SQL #") X(rows_changed, Address, 0)
#define MACRO_WORDS_SQL_CMD_EX(X) X(sql, Text, "SQL #") X(parameters, Address, 0)
typedef struct SqlCmdParam { MacroWord arg[MACRO_WORD_COUNT(MACRO_WORDS_SQL_CMD)]; } SqlCmdParam;
#define MACRO_WORDS_SQL_SELECT(X) \
  X(sql, Text, "SQL #") X(table, Address, 0) X(rows, Address, 0) X(columns, Address, 0) X(reserved, Value, 0)
#define MACRO_WORDS_SQL_SELECT_EX(X) \
  X(sql, Text, "SQL #") X(table, Address, 0) X(rows, Address, 0) X(columns, Address, 0) X(parameters, Address, 0)
typedef struct SqlSelectParam { MacroWord arg[MACRO_WORD_COUNT(MACRO_WORDS_SQL_SELECT)]; } SqlSelectParam;
#define MACRO_WORDS_SQL_FREE(X) X(table, Table, "result table #")
typedef struct SqlFreeParam { MacroWord arg[MACRO_WORD_COUNT(MACRO_WORDS_SQL_FREE)]; } SqlFreeParam;

// "Utf16Strlen"; the four converters share one record.
#define MACRO_WORDS_UTF16_STRLEN(X) X(text, Text, 0)
typedef struct Utf16StrlenParam { MacroWord arg[MACRO_WORD_COUNT(MACRO_WORDS_UTF16_STRLEN)]; } Utf16StrlenParam;
#define MACRO_WORDS_UTF8_TO_UTF16(X) X(text, Text, 0) X(destination, Address, 0)
#define MACRO_WORDS_UTF16_TO_UTF8(X) MACRO_WORDS_UTF8_TO_UTF16(X)
#define MACRO_WORDS_UTF16_TO_GB(X) MACRO_WORDS_UTF8_TO_UTF16(X)
#define MACRO_WORDS_GB_TO_UTF16(X) MACRO_WORDS_UTF8_TO_UTF16(X)
typedef struct TextConvertParam { MacroWord arg[MACRO_WORD_COUNT(MACRO_WORDS_UTF8_TO_UTF16)]; } TextConvertParam;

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
