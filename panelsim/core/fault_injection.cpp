#include "panelsim/core/fault_injection.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace panelsim {

FaultRule FaultInjection::parse(const std::string& text) {
  const std::string usage = "--fail takes COMMAND:CODE or COMMAND:CODE@N, not \"" + text + "\"";
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) throw std::invalid_argument(usage);
  FaultRule rule;
  const std::string command = text.substr(0, colon);
  rule.command = command_index(command.c_str());
  if (rule.command < 0) {
    throw std::invalid_argument("--fail: \"" + command + "\" is not a command name (names are case-sensitive)");
  }
  const size_t at = text.find('@', colon);
  const std::string code = text.substr(colon + 1, at == std::string::npos ? std::string::npos : at - colon - 1);
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(code.c_str(), &end, 0);
  if (code.empty() || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX) {
    throw std::invalid_argument(usage);
  }
  if (value == 0) throw std::invalid_argument("--fail: code 0 would be no failure; give a non-zero code");
  rule.code = static_cast<int32_t>(value);
  if (at != std::string::npos) {
    const std::string nth = text.substr(at + 1);
    errno = 0;
    const long long n = std::strtoll(nth.c_str(), &end, 10);
    if (nth.empty() || *end != '\0' || errno != 0 || n < 1) {
      throw std::invalid_argument("--fail: the request number after @ must be 1 or more, in \"" + text + "\"");
    }
    rule.nth = static_cast<uint64_t>(n);
  }
  return rule;
}

}  // namespace panelsim
