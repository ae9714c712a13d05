/*
 * Turns one AREA:INDEX=VALUE text into a RegisterSet and stores such a set into a register bank.
 * Parsing checks the text alone, since it has no bank at hand; whether the area exists and the
 * values fit it comes out when the set is applied. Both report through the returned string, where
 * empty means success.
 */
#include "panelsim/registers/register_set.h"

#include "panelsim/text/input_excerpt.h"

namespace panelsim {

std::string parse_register_set(const std::string& text, RegisterSet* out) {
  const std::string usage = input_excerpt(text) + " is not AREA:INDEX=VALUE[,VALUE...]";
  const size_t equals = text.find('=');
  // The last colon before the first '=' ends the area, so its name may hold colons itself:
  // "a:b:3=1" is area "a:b", index 3.
  const size_t colon = equals == std::string::npos ? std::string::npos : text.rfind(':', equals);
  if (colon == std::string::npos || equals == std::string::npos || colon == 0) return usage;
  RegisterSet set;
  set.area = text.substr(0, colon);
  RegisterValue index_value;
  if (!parse_register_value(text.substr(colon + 1, equals - colon - 1), &index_value) ||
      index_value.is_float || index_value.integer < 0 || index_value.integer > UINT32_MAX) {
    return usage;
  }
  set.index = static_cast<uint32_t>(index_value.integer);
  const std::string values = text.substr(equals + 1);
  size_t start = 0;
  while (true) {
    const size_t comma = values.find(',', start);
    const std::string item = values.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    RegisterValue value;
    if (!parse_register_value(item, &value)) {
      return input_excerpt(item) + " is not a number, in " + input_excerpt(text);
    }
    set.values.push_back(value);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  *out = std::move(set);
  return "";
}

// Values go in one at a time, so those before a failing one stay stored.
std::string apply_register_set(RegisterBank& registers, const RegisterSet& set) {
  RegisterArea* area = registers.find(set.area);
  if (area == nullptr) return "the project has no area " + input_excerpt(set.area);
  uint32_t index = set.index;
  for (const RegisterValue& value : set.values) {
    const std::string problem = store_register_value(*area, index++, value);
    if (!problem.empty()) return problem;
  }
  return "";
}

}  // namespace panelsim
