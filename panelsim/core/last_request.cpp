/*
 * Tells how many bytes the parameter record of a command takes, given the command's catalog index.
 * The sizes sit in a table keyed by command name, so its order is independent of the catalog's;
 * the lookup turns the index into a name and scans for it. Compile-time checks tie the table to
 * the catalog's count and to the record size limit.
 */
#include "panelsim/core/last_request.h"

#include <cstring>

#include "macro_runtime/commands.h"
#include "macro_runtime/canvas_records.h"
#include "macro_runtime/service_records.h"
#include "macro_runtime/variable_records.h"
#include "panelsim/core/command_catalog.h"

namespace panelsim {
namespace {

struct RecordSize {
  const char* command;
  size_t bytes;
};

// A new command needs its own row here, even when it shares a record type with another. The check
// below compares only the number of rows, so each command must appear exactly once.
constexpr RecordSize kSizes[] = {
    {MACRO_CMD_LOAD_REG_INFO, sizeof(LoadRegInfoParam)}, {MACRO_CMD_GET_MEM, sizeof(MemParam)},
    {MACRO_CMD_SET_MEM, sizeof(MemParam)},               {MACRO_CMD_BYTE_ORDER, sizeof(ByteOrderParam)},
    {MACRO_CMD_CALL_MACRO, sizeof(CallMacroParam)},      {MACRO_CMD_DELAY, sizeof(DelayParam)},
    {MACRO_CMD_OUTPORT, sizeof(OutportParam)},           {MACRO_CMD_INPORT, sizeof(InportParam)},
    {MACRO_CMD_SET_COM_PARAM, sizeof(SetComParamParam)}, {MACRO_CMD_DEBUG, sizeof(DebugParam)},
    {MACRO_CMD_OPEN_SOCKET, sizeof(OpenSocketParam)},    {MACRO_CMD_ACCEPT_SOCKET, sizeof(AcceptSocketParam)},
    {MACRO_CMD_SEND_SOCKET, sizeof(SendSocketParam)},    {MACRO_CMD_RECV_SOCKET, sizeof(RecvSocketParam)},
    {MACRO_CMD_CLOSE_SOCKET, sizeof(CloseSocketParam)},  {MACRO_CMD_SQL_CMD, sizeof(SqlCmdParam)},
    {MACRO_CMD_SQL_CMD_EX, sizeof(SqlCmdParam)},         {MACRO_CMD_SQL_SELECT, sizeof(SqlSelectParam)},
    {MACRO_CMD_SQL_SELECT_EX, sizeof(SqlSelectParam)},   {MACRO_CMD_SQL_FREE, sizeof(SqlFreeParam)},
    {MACRO_CMD_UTF16_STRLEN, sizeof(Utf16StrlenParam)},  {MACRO_CMD_UTF8_TO_UTF16, sizeof(TextConvertParam)},
    {MACRO_CMD_UTF16_TO_UTF8, sizeof(TextConvertParam)}, {MACRO_CMD_UTF16_TO_GB, sizeof(TextConvertParam)},
    {MACRO_CMD_GB_TO_UTF16, sizeof(TextConvertParam)},   {MACRO_CMD_LOAD_SYS_INFO, sizeof(LoadSysInfoParam)},
    {MACRO_CMD_CREATE_CANVAS, sizeof(CreateCanvasParam)}, {MACRO_CMD_FREE_CANVAS, sizeof(FreeCanvasParam)},
    {MACRO_CMD_DRAW_LINE, sizeof(DrawLineParam)},        {MACRO_CMD_DRAW_POLYGON, sizeof(DrawPolygonParam)},
    {MACRO_CMD_LOAD_ARC_PT, sizeof(LoadArcPtParam)},     {MACRO_CMD_RENDER, sizeof(RenderParam)},
    {MACRO_CMD_DRAW_PIE, sizeof(DrawPieParam)},
};
static_assert(sizeof(kSizes) / sizeof(kSizes[0]) == kCommandCount, "one size per command");
// Recursion over the rows, ending with true after the last one. The end test comes first, so no
// row past the table is read.
constexpr bool fits(size_t at = 0) {
  return at == kCommandCount || (kSizes[at].bytes <= kMaxRecordBytes && fits(at + 1));
}
static_assert(fits(), "every record fits the copy that the dispatcher keeps");

}  // namespace

size_t request_record_bytes(int index) {
  // Must precede the lookup, so that command_name() gets only catalog indexes; others have size 0.
  if (index < 0 || index >= kCommandCount) return 0;
  for (const RecordSize& entry : kSizes) {
    // Compares the characters, since equal names need not share one address.
    if (std::strcmp(entry.command, command_name(index)) == 0) return entry.bytes;
  }
  return 0;
}

}  // namespace panelsim
