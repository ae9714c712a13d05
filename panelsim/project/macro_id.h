#ifndef PANELSIM_MACRO_ID_H
#define PANELSIM_MACRO_ID_H

// Macro IDs: 32 lower-case hex digits of a version-4 UUID without hyphens (digit 13 is 4,
// digit 17 one of 8, 9, a, b).

#include <string>

namespace panelsim {

bool is_valid_macro_id(const std::string& id);
// Why `id` is not a macro ID, or an empty string when it is one.
std::string macro_id_problem(const std::string& id);
// A fresh random macro ID from the system's random source.
std::string generate_macro_id();

}  // namespace panelsim

#endif
