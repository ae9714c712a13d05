/*
 * Converts between COMMAND:CODE text and a command index with a non-zero code. Parsing splits at
 * the first colon, resolves the command, then tries the code as an error name before reading it as
 * a number; a step that fails throws std::invalid_argument.
 */
#include "panelsim/commands/command_code.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "panelsim/commands/command_catalog.h"
#include "panelsim/errors/error_codes.h"
#include "panelsim/text/input_excerpt.h"
#include "panelsim/text/nearest_name.h"
#include "panelsim/text/number_text.h"

namespace panelsim {
namespace {

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (int i = 0; i < kCommandCount; ++i) names.emplace_back(command_name(i));
  return names;
}

}  // namespace

CommandCode parse_command_code(const std::string& text, const std::string& option,
                               const std::string& usage) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) throw std::invalid_argument(usage);
  CommandCode failure;
  const std::string command = text.substr(0, colon);
  failure.command = command_index(command.c_str());
  if (failure.command < 0) {
    const std::string hint = nearest_name(command, command_names());
    throw std::invalid_argument(option + ": " + input_excerpt(command) + " is not a command name (names are case-sensitive" +
                                (hint.empty() ? "" : "; did you mean \"" + hint + "\"?") + ")");
  }
  const std::string code = text.substr(colon + 1);
  if (code.empty()) throw std::invalid_argument(usage);
  // A result of 0 is taken to mean that no error has this name, so the text is then tried as a
  // number.
  if (const int32_t named = error_code_by_name(code.c_str()); named != 0) {
    failure.code = named;
    return failure;
  }
  // Read into 64 bits so that the range test comes before the narrowing cast: 2147483648 is
  // refused, -2147483648 is kept.
  int64_t value = 0;
  if (!parse_whole_number(code, &value) || value < INT32_MIN || value > INT32_MAX) {
    const std::string hint = did_you_mean(code, error_code_names());
    if (!hint.empty()) throw std::invalid_argument(option + ": " + input_excerpt(code) + " is no code name" + hint);
    throw std::invalid_argument(usage);
  }
  if (value == 0) throw std::invalid_argument(option + ": code 0 would be no failure; give a non-zero code");
  failure.code = static_cast<int32_t>(value);
  return failure;
}

// A code that was given by name comes back as its number. A negative command has no table entry to
// look up, so it prints as "?".
std::string command_code_text(const CommandCode& failure) {
  return std::string(failure.command < 0 ? "?" : command_name(failure.command)) + ":" +
         std::to_string(failure.code);
}

}  // namespace panelsim
