#ifndef PANELSIM_SESSION_CODE_LOCATION_H
#define PANELSIM_SESSION_CODE_LOCATION_H

// Where an instruction address lies: the loaded module (a plug-in, panelsim, a system library)
// and the offset in it from dladdr, then the function and source line from the module's debug
// information, which `addr2line` (binutils) reads in a child process.

#include <cstdint>
#include <string>

namespace panelsim {

struct CodeLocation {
  std::string module;    // the file of the module; empty: no loaded module holds the address
  uintptr_t offset = 0;  // from the module's load address
  std::string function;  // empty when neither debug information nor a symbol names it
  uintptr_t past_symbol = 0;  // the function is only the nearest exported symbol, this far before
  std::string source;    // "file:line"; empty without debug information
};

CodeLocation locate_code(uintptr_t address);
// Only the file of the module that holds the address (dladdr, no debug information read); empty
// when none does. Cheap: for picking the frames worth locating.
std::string code_module(uintptr_t address);

// "chainplot1.so+0x1139", then " in draw_links at macros/chainplot1/chainplot1.cpp:42" as far as
// known.
std::string describe(const CodeLocation& location);

}  // namespace panelsim

#endif
