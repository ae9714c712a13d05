/*
 * Checks and makes macro IDs by the same two fixed digits, so a generated ID passes the check.
 */
#include "panelsim/project/macro_id.h"

#include <random>

namespace panelsim {

std::string macro_id_problem(const std::string& id) {
  // Comes first, because the fixed indexes below need all 32 characters.
  if (id.size() != 32) return "has " + std::to_string(id.size()) + " characters, not 32";
  for (size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return "character " + std::to_string(i + 1) + " is not a lower-case hex digit";
    }
  }
  if (id[12] != '4') return "digit 13 is not 4 (not a version-4 UUID)";
  if (id[16] != '8' && id[16] != '9' && id[16] != 'a' && id[16] != 'b') {
    return "digit 17 is not one of 8, 9, a, b (not a version-4 UUID)";
  }
  return "";
}

bool is_valid_macro_id(const std::string& id) { return macro_id_problem(id).empty(); }

std::string generate_macro_id() {
  std::random_device source;
  static const char kDigits[] = "0123456789abcdef";
  std::string id(32, '0');
  for (char& c : id) c = kDigits[source() & 0xF];
  id[12] = '4';
  // 8 plus 0 to 3 picks one of 8, 9, a, b, the digits that the check accepts here.
  id[16] = kDigits[8 + (source() & 0x3)];
  return id;
}

}  // namespace panelsim
