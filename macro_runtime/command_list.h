#ifndef MACRO_RUNTIME_COMMAND_LIST_H
#define MACRO_RUNTIME_COMMAND_LIST_H

// The commands of HostCall, each declared once. Everything that lists commands expands this:
// the name constants of commands.h, the runtime's catalog, dispatcher, fault injection and trace,
// and the tests' fake host.
//
//   X(ID, Id, "Name", Record, failure, error_word, trace)
//
//   ID, Id      the command as an identifier: MACRO_CMD_<ID> in C, k<Id> in the runtime
//   "Name"      the name that HostCall matches exactly, case included
//   Record      the parameter record (variable_records.h, service_records.h, canvas_records.h)
//   failure     what the runtime answers when the request fails: 0, or -1 where 0 is a valid
//               answer (a length, a byte count, "peer closed")
//   error_word  OnFailure: only a failure writes the error word (its code), a success leaves it;
//               Always: a success writes 0 too, because the API function returns the error word
//   trace       how the runtime's trace decodes the record: Words (every argument word), or the
//               named fields of RegInfo, Transfer, ByteOrder, Target, CanvasSize, Canvas, Points,
//               Arc, Render; None for nothing
//
// Keep the order: a command's position is its index in the runtime.
#define MACRO_COMMANDS(X)                                                                          \
  X(LOAD_REG_INFO, LoadRegInfo, "LoadRegInfo", LoadRegInfoParam, 0, OnFailure, RegInfo)            \
  X(GET_MEM, GetMem, "GetMem", MemParam, 0, OnFailure, Transfer)                                   \
  X(SET_MEM, SetMem, "SetMem", MemParam, 0, OnFailure, Transfer)                                   \
  X(BYTE_ORDER, ByteOrder, "ByteOrder", ByteOrderParam, 0, OnFailure, ByteOrder)                   \
  X(CALL_MACRO, CallMacro, "CallMacro", CallMacroParam, 0, OnFailure, Target)                      \
  X(DELAY, Delay, "Delay", DelayParam, -1, OnFailure, Words)                                       \
  X(OUTPORT, Outport, "Outport", OutportParam, -1, OnFailure, Words)                               \
  X(INPORT, Inport, "Inport", InportParam, -1, OnFailure, Words)                                   \
  X(SET_COM_PARAM, SetComParam, "SetComParam", SetComParamParam, -1, OnFailure, Words)             \
  X(DEBUG, Debug, "Debug", DebugParam, -1, OnFailure, Words)                                       \
  X(OPEN_SOCKET, OpenSocket, "OpenSocket", OpenSocketParam, -1, OnFailure, Words)                  \
  X(ACCEPT_SOCKET, AcceptSocket, "AcceptSocket", AcceptSocketParam, -1, OnFailure, Words)          \
  X(SEND_SOCKET, SendSocket, "SendSocket", SendSocketParam, -1, OnFailure, Words)                  \
  X(RECV_SOCKET, RecvSocket, "RecvSocket", RecvSocketParam, -1, OnFailure, Words)                  \
  X(CLOSE_SOCKET, CloseSocket, "CloseSocket", CloseSocketParam, -1, OnFailure, Words)              \
  X(SQL_CMD, SqlCmd, "SqlCmd", SqlCmdParam, 0, Always, Words)                                      \
  X(SQL_CMD_EX, SqlCmdEx, "SqlCmdEx", SqlCmdParam, 0, Always, Words)                               \
  X(SQL_SELECT, SqlSelect, "SqlSelect", SqlSelectParam, 0, Always, Words)                          \
  X(SQL_SELECT_EX, SqlSelectEx, "SqlSelectEx", SqlSelectParam, 0, Always, Words)                   \
  X(SQL_FREE, SqlFree, "SqlFree", SqlFreeParam, 0, Always, Words)                                  \
  X(UTF16_STRLEN, Utf16Strlen, "Utf16Strlen", Utf16StrlenParam, -1, OnFailure, Words)              \
  X(UTF8_TO_UTF16, Utf8ToUtf16, "Utf8-Utf16", TextConvertParam, -1, OnFailure, Words)              \
  X(UTF16_TO_UTF8, Utf16ToUtf8, "Utf16-Utf8", TextConvertParam, -1, OnFailure, Words)              \
  X(UTF16_TO_GB, Utf16ToGb, "Utf16-Gb", TextConvertParam, -1, OnFailure, Words)                    \
  X(GB_TO_UTF16, GbToUtf16, "Gb-Utf16", TextConvertParam, -1, OnFailure, Words)                    \
  X(LOAD_SYS_INFO, LoadSysInfo, "LoadSysInfo", LoadSysInfoParam, 0, OnFailure, None)               \
  X(CREATE_CANVAS, CreateCanvas, "CreateCanvas", CreateCanvasParam, 0, OnFailure, CanvasSize)      \
  X(FREE_CANVAS, FreeCanvas, "FreeCanvas", FreeCanvasParam, 0, OnFailure, Canvas)                  \
  X(DRAW_LINE, DrawLine, "DrawLine", DrawLineParam, 0, OnFailure, Points)                          \
  X(DRAW_POLYGON, DrawPolygon, "DrawPolygon", DrawPolygonParam, 0, OnFailure, Points)              \
  X(LOAD_ARC_PT, LoadArcPt, "LoadArcPt", LoadArcPtParam, 0, OnFailure, Arc)                        \
  X(RENDER, Render, "Render", RenderParam, 0, OnFailure, Render)                                   \
  X(DRAW_PIE, DrawPie, "DrawPie", DrawPieParam, 0, OnFailure, Words)

#endif
