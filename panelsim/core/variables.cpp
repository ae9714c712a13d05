/*
 * Answers four requests about macro variables: each handler first finds the variable from the
 * macro id and name in the record, then works from the register area it is bound to. A handler
 * returns 1 on success, or 0 once an error code is stored through request.err. Reads and writes
 * share one bounds-checked copy, while byte reordering changes only the caller's buffer and takes
 * just the order from the area.
 */
#include "panelsim/core/variables.h"

#include <cstring>

#include "panelsim/core/byte_order.h"
#include "panelsim/core/error_codes.h"
#include "macro_runtime/commands.h"
#include "macro_runtime/records.h"

namespace panelsim {

void VariableService::register_commands(CommandTable& table) {
  table.add<&VariableService::load_reg_info>(MACRO_CMD_LOAD_REG_INFO, this);
  table.add<&VariableService::get_mem>(MACRO_CMD_GET_MEM, this);
  table.add<&VariableService::set_mem>(MACRO_CMD_SET_MEM, this);
  table.add<&VariableService::byte_order>(MACRO_CMD_BYTE_ORDER, this);
}

// Writes *err only on failure, so a handler that gets nullptr back can return 0 without setting a
// code itself.
const BoundVariable* VariableService::resolve(const char* macro_id, const char* name,
                                              int32_t* err) const {
  if (macro_id == nullptr || name == nullptr) {
    *err = kBadArgument;
    return nullptr;
  }
  const RuntimeMacro* macro = macros_.find_by_id(macro_id);
  if (macro == nullptr) {
    *err = kUnknownMacro;
    return nullptr;
  }
  const BoundVariable* variable = macro->find_variable(name);
  if (variable == nullptr) *err = kUnknownVariable;
  return variable;
}

int VariableService::load_reg_info(const Request& request) const {
  const auto* p = static_cast<const LoadRegInfoParam*>(request.params);
  const BoundVariable* variable = resolve(p->macro_id, p->name, request.err);
  if (variable == nullptr) return 0;
  if (p->block == nullptr) {
    *request.err = kBadArgument;
    return 0;
  }
  // Clears the whole block, so every field other than the two set below reads as zero.
  std::memset(p->block, 0, sizeof *p->block);
  p->block->element_size = static_cast<int32_t>(variable->area->element_size);
  p->block->element_count = static_cast<int32_t>(variable->length);
  return 1;
}

int VariableService::transfer(const Request& request, bool to_variable) const {
  const auto* p = static_cast<const MemParam*>(request.params);
  const BoundVariable* variable = resolve(p->macro_id, p->name, request.err);
  if (variable == nullptr) return 0;
  const uint64_t size = variable->area->element_size;
  const uint64_t total = variable->length * size;
  const uint64_t start = static_cast<uint64_t>(p->index) * size;  // only used when index >= 0
  // The index counts elements but the count is in bytes. For 10 elements of 2 bytes, total is 20:
  // index 8 with count 4 ends at 20 and passes, count 5 gives 21 and fails.
  if (p->index < 0 || start + p->count > total) {
    *request.err = kOutOfRange;
    return 0;
  }
  // Comes before the buffer test, so an empty transfer may pass a null buffer, though its index
  // must still be in range.
  if (p->count == 0) return 1;
  if (p->buffer == nullptr) {
    *request.err = kBadArgument;
    return 0;
  }
  // variable->first is in elements and needs scaling, while start is already in bytes.
  uint8_t* stored = variable->area->bytes.data() + variable->first * size + start;
  if (to_variable) {
    std::memcpy(stored, p->buffer, p->count);
  } else {
    std::memcpy(p->buffer, stored, p->count);
  }
  return 1;
}

int VariableService::get_mem(const Request& request) const { return transfer(request, false); }
int VariableService::set_mem(const Request& request) const { return transfer(request, true); }

int VariableService::byte_order(const Request& request) const {
  const auto* p = static_cast<const ByteOrderParam*>(request.params);
  const BoundVariable* variable = resolve(p->macro_id, p->name, request.err);
  if (variable == nullptr) return 0;
  const ByteOrders& orders = variable->area->orders;
  size_t value_size = 0;
  ByteOrderKind order = ByteOrderKind::kLittle;
  switch (p->type) {
    case MACRO_TYPE_WORD: value_size = 2; order = orders.word; break;
    case MACRO_TYPE_DWORD: value_size = 4; order = orders.dword; break;
    case MACRO_TYPE_FLOAT: value_size = 4; order = orders.real; break;
    default:
      *request.err = kBadArgument;
      return 0;
  }
  // value_size is 2 or 4 by now, so the remainder is defined; 6 bytes pass as words but fail as
  // dwords.
  if (p->count % value_size != 0 || (p->count > 0 && p->buffer == nullptr)) {
    *request.err = kBadArgument;
    return 0;
  }
  reorder_in_place(static_cast<uint8_t*>(p->buffer), p->count, value_size, order);
  return 1;
}

}  // namespace panelsim
