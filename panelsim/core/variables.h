#ifndef PANELSIM_VARIABLES_H
#define PANELSIM_VARIABLES_H

// "LoadRegInfo", "GetMem", "SetMem" and "ByteOrder" over the register areas that the macros'
// variables are bound to.
//
// A variable's element index counts in its area's element size. A transfer is checked against
// the variable as a whole before anything is copied: one that would run past its end (or starts
// at a negative index) copies nothing and fails with kOutOfRange. "LoadRegInfo" fills word 0
// (element size) and word 1 (the variable's number of elements). "ByteOrder" reorders the
// caller's buffer between the area's order for the type and the native order; each reordering
// is its own inverse, and a byte count that is not a whole number of values fails untouched.

#include "panelsim/core/macro_directory.h"
#include "panelsim/core/service.h"

namespace panelsim {

class VariableService : public Service {
 public:
  explicit VariableService(const MacroDirectory& macros) : macros_(macros) {}
  void register_commands(CommandTable& table) override;

  int load_reg_info(const Request& request) const;
  int get_mem(const Request& request) const;
  int set_mem(const Request& request) const;
  int byte_order(const Request& request) const;

 private:
  // Finds the variable of a record, or stores the error code and returns nullptr.
  const BoundVariable* resolve(const char* macro_id, const char* name, int32_t* err) const;
  int transfer(const Request& request, bool to_variable) const;

  const MacroDirectory& macros_;
};

}  // namespace panelsim

#endif
