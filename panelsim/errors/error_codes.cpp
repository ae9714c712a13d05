/*
 * Expands the one list PANELSIM_ERROR_CODES into every lookup here, so an entry added there
 * reaches them all. kOk stays outside it: a second case for its value would not compile.
 */
#include "panelsim/errors/error_codes.h"

#include <cstring>

namespace panelsim {

const char* error_code_name(int32_t code) {
  switch (code) {
    case kOk: return "kOk";
#define PANELSIM_ERROR_CODE_CASE(name, value, explanation) \
  case name: return #name;
    PANELSIM_ERROR_CODES(PANELSIM_ERROR_CODE_CASE)
#undef PANELSIM_ERROR_CODE_CASE
    default: return nullptr;
  }
}

const char* error_code_explanation(int32_t code) {
  switch (code) {
#define PANELSIM_ERROR_CODE_CASE(name, value, explanation) \
  case name: return explanation;
    PANELSIM_ERROR_CODES(PANELSIM_ERROR_CODE_CASE)
#undef PANELSIM_ERROR_CODE_CASE
    default: return nullptr;
  }
}

// 0 has a name but no explanation, so it gives just "code 0", as an unlisted 999 gives "code 999".
std::string error_code_text(int32_t code) {
  std::string text = "code " + std::to_string(code);
  if (const char* explanation = error_code_explanation(code); explanation != nullptr) {
    text += std::string(" ") + error_code_name(code) + ": " + explanation;
  }
  return text;
}

// `name` must not be null; one outside the list, "kOk" included, gives kOk.
int32_t error_code_by_name(const char* name) {
#define PANELSIM_ERROR_CODE_MATCH(code_name, value, explanation) \
  if (std::strcmp(name, #code_name) == 0) return code_name;
  PANELSIM_ERROR_CODES(PANELSIM_ERROR_CODE_MATCH)
#undef PANELSIM_ERROR_CODE_MATCH
  return kOk;
}

// The views point at string literals, so they stay valid; kOk is not among them.
const std::vector<std::string_view>& error_code_names() {
#define PANELSIM_ERROR_CODE_NAME(code_name, value, explanation) #code_name,
  static const std::vector<std::string_view> kNames = {PANELSIM_ERROR_CODES(PANELSIM_ERROR_CODE_NAME)};
#undef PANELSIM_ERROR_CODE_NAME
  return kNames;
}

}  // namespace panelsim
