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
//
// On an area bound to a Modbus device, "GetMem" first reads the registers or bits it covers from
// the device and "SetMem" writes them there (modbus_areas.h); a request the device fails fails
// with its code and moves no bytes.

#include "panelsim/plugins/macro_directory.h"
#include "panelsim/dispatch/service.h"
#include "panelsim/modbus/modbus_areas.h"

namespace panelsim {

class VariableService : public Service {
 public:
  VariableService(const MacroDirectory& macros, ModbusAreas& devices) : macros_(macros), devices_(devices) {}
  void register_commands(CommandTable& table) override;

 private:
  int load_reg_info(const Request& request) const;
  int get_mem(const Request& request) const;
  int set_mem(const Request& request) const;
  int byte_order(const Request& request) const;
  // Finds the variable of a record, or stores the error code and returns nullptr. Inline: every
  // variable request asks, mostly with the addresses it asked with before.
  const BoundVariable* resolve(const char* macro_id, const char* name, int32_t* err) const {
    if (const BoundVariable* variable = resolved_before(macro_id, name)) return variable;
    return resolve_and_remember(macro_id, name, err);
  }
  // The variable of a record that was resolved before, from read-only names; null otherwise.
  const BoundVariable* resolved_before(const char* macro_id, const char* name) const {
    const ResolvedSlot& slot = resolved_[slot_of(macro_id, name)];
    return slot.fixed && slot.name == name && slot.macro_id == macro_id ? slot.variable : nullptr;
  }
  const BoundVariable* resolve_and_remember(const char* macro_id, const char* name, int32_t* err) const;
  const BoundVariable* resolve_uncached(const char* macro_id, const char* name, int32_t* err) const;
  int transfer(const Request& request, bool to_variable) const;

  // The variables that requests named lately, by the addresses of the macro ID and the name.
  // A slot answers without comparing text only when both lie in read-only data.
  struct ResolvedSlot {
    const char* macro_id = nullptr;
    const char* name = nullptr;
    const BoundVariable* variable = nullptr;
    bool fixed = false;
  };
  static constexpr int kResolvedSlots = 16;
  static unsigned slot_of(const char* macro_id, const char* name) {
    const uintptr_t mixed = reinterpret_cast<uintptr_t>(name) ^ (reinterpret_cast<uintptr_t>(macro_id) >> 4);
    return static_cast<unsigned>(mixed ^ (mixed >> 7)) % kResolvedSlots;
  }

  const MacroDirectory& macros_;
  ModbusAreas& devices_;
  mutable ResolvedSlot resolved_[kResolvedSlots];
};

}  // namespace panelsim

#endif
