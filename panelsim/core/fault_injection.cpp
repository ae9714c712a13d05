/*
 * Converts fault rules between their command-line text and FaultRule; text() writes back the form
 * that parse() reads.
 */
#include "panelsim/core/fault_injection.h"

#include <cerrno>
#include <cstdlib>

#include "panelsim/core/command_code.h"

namespace panelsim {

FaultRule FaultInjection::parse(const std::string& text) {
  const std::string usage = "--fail takes COMMAND:CODE or COMMAND:CODE@N, not \"" + text + "\"";
  // The search starts at the colon, if there is one. In "Render:11@3" the @ is at 9, leaving
  // "Render:11" and "3"; without an @, substr takes the whole text.
  const size_t at = text.find('@', text.find(':') == std::string::npos ? 0 : text.find(':'));
  const CommandCode failure = parse_command_code(text.substr(0, at), "--fail", usage);
  FaultRule rule;
  rule.command = failure.command;
  rule.code = failure.code;
  if (at != std::string::npos) {
    const std::string nth = text.substr(at + 1);
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(nth.c_str(), &end, 10);
    // Trailing characters and overflow are refused, and so is 0, which text() treats as no @ part.
    if (nth.empty() || *end != '\0' || errno != 0 || n < 1) {
      throw std::invalid_argument("--fail: the request number after @ must be 1 or more, in \"" + text + "\"");
    }
    rule.nth = static_cast<uint64_t>(n);
  }
  return rule;
}

std::string FaultInjection::text(const FaultRule& rule) {
  return command_code_text(CommandCode{rule.command, rule.code}) +
         (rule.nth == 0 ? "" : "@" + std::to_string(rule.nth));
}

}  // namespace panelsim
