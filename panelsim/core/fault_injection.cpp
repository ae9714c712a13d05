#include "panelsim/core/fault_injection.h"

#include <cstdint>

#include "panelsim/core/input_excerpt.h"
#include "panelsim/core/number_text.h"

namespace panelsim {

FaultRule FaultInjection::parse(const std::string& text) {
  const std::string usage = "--fail takes COMMAND:CODE or COMMAND:CODE@N, not " + input_excerpt(text);
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) throw std::invalid_argument(usage);
  FaultRule rule;
  const std::string command = text.substr(0, colon);
  rule.command = command_index(command.c_str());
  if (rule.command < 0) {
    throw std::invalid_argument("--fail: " + input_excerpt(command) + " is not a command name (names are case-sensitive)");
  }
  const size_t at = text.find('@', colon);
  const std::string code = text.substr(colon + 1, at == std::string::npos ? std::string::npos : at - colon - 1);
  int64_t value = 0;
  if (!parse_whole_number(code, &value) || value < INT32_MIN || value > INT32_MAX) {
    throw std::invalid_argument(usage);
  }
  if (value == 0) throw std::invalid_argument("--fail: code 0 would be no failure; give a non-zero code");
  rule.code = static_cast<int32_t>(value);
  if (at != std::string::npos) {
    const std::string nth = text.substr(at + 1);
    uint64_t n = 0;
    if (!parse_decimal(nth, &n) || n < 1) {
      throw std::invalid_argument("--fail: the request number after @ must be a whole number from 1 to " +
                                  std::to_string(UINT64_MAX) + ", not " + input_excerpt(nth));
    }
    rule.nth = n;
  }
  return rule;
}

}  // namespace panelsim
