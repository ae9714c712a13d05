#ifndef MACRO_RUNTIME_COMMANDS_H
#define MACRO_RUNTIME_COMMANDS_H

// The command names of HostCall as constants, MACRO_CMD_GET_MEM = "GetMem" and so on, made
// from the one list of command_list.h. Library and runtime use these constants, never literals.

#include "command_list.h"

#define MACRO_COMMAND_NAME_CONSTANT(ID, Id, name, ...) static const char MACRO_CMD_##ID[] = name;
MACRO_COMMANDS(MACRO_COMMAND_NAME_CONSTANT)
#undef MACRO_COMMAND_NAME_CONSTANT

#endif
