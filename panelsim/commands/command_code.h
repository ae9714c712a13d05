#ifndef PANELSIM_COMMANDS_COMMAND_CODE_H
#define PANELSIM_COMMANDS_COMMAND_CODE_H

// "COMMAND:CODE", the text by which users name a failure on the command line: `--fail` injects
// one, `--allow-failure` accepts one. COMMAND is a command name, matched exactly, case included;
// CODE is a non-zero number (12, 0x22, -7) or a name of the error table (kSocketTimeout).

#include <cstdint>
#include <string>

namespace panelsim {

struct CommandCode {
  int command = -1;  // index of command_catalog.h
  int32_t code = 0;
};

// Parses `text` for `option` ("--fail"); `usage` is the message for text of the wrong shape.
// Throws std::invalid_argument naming the mistake, with the nearest command name as a hint.
CommandCode parse_command_code(const std::string& text, const std::string& option,
                               const std::string& usage);

// "GetMem:4", the form parse_command_code reads.
std::string command_code_text(const CommandCode& failure);

}  // namespace panelsim

#endif
