/*
 * Reads and writes fault rules: the COMMAND:CODE part is left to command_code, and only the
 * optional @N suffix is handled here.
 */
#include "panelsim/commands/fault_injection.h"

#include <cstdint>

#include "panelsim/text/input_excerpt.h"
#include "panelsim/text/number_text.h"

#include "panelsim/commands/command_code.h"

namespace panelsim {

FaultRule FaultInjection::parse(const std::string& text) {
  const std::string usage = "--fail takes COMMAND:CODE or COMMAND:CODE@N, not " + input_excerpt(text);
  // The search for @ starts at the first colon: "GetMem:4@2" gives at = 8, so "GetMem:4" is parsed
  // as the failure and "2" as N.
  const size_t at = text.find('@', text.find(':') == std::string::npos ? 0 : text.find(':'));
  const CommandCode failure = parse_command_code(text.substr(0, at), "--fail", usage);
  FaultRule rule;
  rule.command = failure.command;
  rule.code = failure.code;
  if (at != std::string::npos) {
    const std::string nth = text.substr(at + 1);
    uint64_t n = 0;
    // Zero is refused because nth 0 already stands for every request.
    if (!parse_decimal(nth, &n) || n < 1) {
      throw std::invalid_argument("--fail: the request number after @ must be a whole number from 1 to " +
                                  std::to_string(UINT64_MAX) + ", not " + input_excerpt(nth));
    }
    rule.nth = n;
  }
  return rule;
}

std::string FaultInjection::text(const FaultRule& rule) {
  return command_code_text(CommandCode{rule.command, rule.code}) +
         (rule.nth == 0 ? "" : "@" + std::to_string(rule.nth));
}

}  // namespace panelsim
