/*
 * Maps between command names and small indexes through one array: command_name reads a position,
 * and command_index searches for it from the front. CommandTable uses the same index to pick a
 * handler's slot.
 */
#include "panelsim/core/command_catalog.h"

#include <cstring>

#include "macro_runtime/commands.h"

namespace panelsim {
namespace {

// A name's position here is its index. An entry too few would still compile but leave a null
// pointer at the end, which the strcmp in command_index would then read.
const char* const kNames[kCommandCount] = {
    MACRO_CMD_LOAD_REG_INFO, MACRO_CMD_GET_MEM,       MACRO_CMD_SET_MEM,
    MACRO_CMD_BYTE_ORDER,    MACRO_CMD_CALL_MACRO,    MACRO_CMD_DELAY,
    MACRO_CMD_OUTPORT,       MACRO_CMD_INPORT,        MACRO_CMD_SET_COM_PARAM,
    MACRO_CMD_DEBUG,         MACRO_CMD_OPEN_SOCKET,   MACRO_CMD_ACCEPT_SOCKET,
    MACRO_CMD_SEND_SOCKET,   MACRO_CMD_RECV_SOCKET,   MACRO_CMD_CLOSE_SOCKET,
    MACRO_CMD_SQL_CMD,       MACRO_CMD_SQL_CMD_EX,    MACRO_CMD_SQL_SELECT,
    MACRO_CMD_SQL_SELECT_EX, MACRO_CMD_SQL_FREE,      MACRO_CMD_UTF16_STRLEN,
    MACRO_CMD_UTF8_TO_UTF16, MACRO_CMD_UTF16_TO_UTF8, MACRO_CMD_UTF16_TO_GB,
    MACRO_CMD_GB_TO_UTF16,   MACRO_CMD_LOAD_SYS_INFO, MACRO_CMD_CREATE_CANVAS,
    MACRO_CMD_FREE_CANVAS,   MACRO_CMD_DRAW_LINE,     MACRO_CMD_DRAW_POLYGON,
    MACRO_CMD_LOAD_ARC_PT,   MACRO_CMD_RENDER,        MACRO_CMD_DRAW_PIE,
};

}  // namespace

const char* command_name(int index) { return kNames[index]; }

int command_index(const char* name) {
  // strcmp must not receive null, so a null name counts as unknown.
  if (name == nullptr) return -1;
  for (int i = 0; i < kCommandCount; ++i) {
    if (std::strcmp(kNames[i], name) == 0) return i;
  }
  return -1;
}

}  // namespace panelsim
