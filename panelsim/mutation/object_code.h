#ifndef PANELSIM_MUTATION_OBJECT_CODE_H
#define PANELSIM_MUTATION_OBJECT_CODE_H

// What of a compiled object decides what the plug-in does: the contents of its loaded sections
// (code, constants, data, the coverage counters' tables) and their relocations and the symbols these name, without
// the debug information or notes. Two objects compiled the same way from the same path whose
// code is equal make the same plug-in: a mutant that compiles to its original's code is equivalent.

#include <filesystem>
#include <string>

namespace panelsim::mutation {

// The loaded sections of an ELF object, each named, with the relocations that apply to them and
// the symbol tables.
// Throws std::runtime_error for a file that is no ELF relocatable object.
std::string object_code(const std::filesystem::path& object);

}  // namespace panelsim::mutation

#endif
