#ifndef PANELSIM_MUTATION_COMMAND_WORDS_H
#define PANELSIM_MUTATION_COMMAND_WORDS_H

// The words of a command as CMake writes it for a shell (compile_commands.json, link.txt): split
// here so that the compiler and linker are started without a shell, each argument as it was meant.

#include <string>
#include <vector>

namespace panelsim::mutation {

// Splits `command` as a POSIX shell splits words: blanks separate, single quotes keep everything,
// double quotes keep all but \", \\ and \$, a backslash outside quotes keeps the next character.
// Throws std::invalid_argument for an unclosed quote.
std::vector<std::string> split_command_words(const std::string& command);

}  // namespace panelsim::mutation

#endif
