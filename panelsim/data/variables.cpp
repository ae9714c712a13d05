/*
 * Serves the requests by which macros query, read, write and reorder the values of their
 * variables. Each handler casts the record, resolves macro ID and name to a BoundVariable, checks
 * the request and only then touches memory or a device. Resolution goes through a small cache
 * keyed by the addresses of the two strings, which the const handlers update, so the bound
 * variables must stay at their addresses while the service is in use. A refused request puts its
 * code in the error word and answers kRequestFailed.
 */
#include "panelsim/data/variables.h"

#include "panelsim/modbus/area_write.h"
#include "panelsim/registers/bulk_copy.h"
#include "panelsim/registers/byte_order.h"
#include "panelsim/errors/error_codes.h"
#include "panelsim/plugins/read_only_text.h"
#include "macro_runtime/commands.h"
#include "macro_runtime/variable_records.h"

namespace panelsim {

// Runs when the inline lookup in resolve() finds no fixed slot. A newly found variable overwrites
// whatever pair shared its slot; a failed lookup leaves the slot as it was.
const BoundVariable* VariableService::resolve_and_remember(const char* macro_id, const char* name,
                                                           int32_t* err) const {
  ResolvedSlot& slot = resolved_[slot_of(macro_id, name)];
  // The same pair of addresses arrives here again only when its slot is not fixed. The text behind
  // them may have changed since, so the names are looked up afresh and slot.variable is not used.
  if (slot.name == name && slot.macro_id == macro_id && slot.variable != nullptr) {
    return resolve_uncached(macro_id, name, err);  // checked before: not read-only
  }
  const BoundVariable* variable = resolve_uncached(macro_id, name, err);
  if (variable != nullptr) {
    slot = ResolvedSlot{macro_id, name, variable,
                        lies_in_read_only_data(macro_id) && lies_in_read_only_data(name)};
  }
  return variable;
}

const BoundVariable* VariableService::resolve_uncached(const char* macro_id, const char* name,
                                                       int32_t* err) const {
  // The caller must pass a valid err: it is written on each failure and left alone on success.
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
  if (variable == nullptr) return kRequestFailed;
  if (p->block == nullptr) {
    *request.err = kBadArgument;
    return kRequestFailed;
  }
  // Clearing the whole block first leaves 0 in whatever the two assignments below do not fill.
  std::memset(p->block, 0, sizeof *p->block);
  p->block->element_size = static_cast<int32_t>(variable->area->element_size);
  p->block->element_count = static_cast<int32_t>(variable->length);
  return 1;
}

namespace {

// Where the transfer of `p` lies in its variable's area: kOk with the first byte (null when it
// moves no bytes), or the code that refuses it.
inline __attribute__((always_inline)) int32_t place(const MemParam& p, const BoundVariable& variable,
                                                    uint8_t** stored) {
  const uint64_t size = variable.area->element_size;
  const uint64_t total = variable.length * size;
  const uint64_t start = static_cast<uint64_t>(p.index) * size;  // only used when index >= 0
  // With 4 elements of 2 bytes, total is 8: index 3 with 2 bytes ends at 8 and passes, with 4
  // bytes it is refused. The sign test is needed, as index -1 with 2 bytes would wrap the sum to 0
  // and pass the second test.
  if (p.index < 0 || start + p.count > total) return kOutOfRange;
  *stored = nullptr;
  // An empty transfer succeeds even with a null buffer, but its index must still be in range. The
  // null left in stored makes transfer() answer 1 without reaching a device.
  if (p.count == 0) return kOk;
  if (p.buffer == nullptr) return kBadArgument;
  *stored = variable.area->bytes.data() + variable.first * size + start;
  return kOk;
}

// The size of one value of `p`'s type and the area's order for it, or the code that refuses it.
inline __attribute__((always_inline)) int32_t value_layout(const ByteOrderParam& p, const ByteOrders& orders,
                                                           size_t* value_size, ByteOrderKind* order) {
  switch (p.type) {
    case MACRO_TYPE_WORD: *value_size = 2; *order = orders.word; break;
    case MACRO_TYPE_DWORD: *value_size = 4; *order = orders.dword; break;
    case MACRO_TYPE_FLOAT: *value_size = 4; *order = orders.real; break;
    default: return kBadArgument;
  }
  // The mask gives the remainder because the sizes are powers of two: 6 bytes of 4-byte values
  // give 6 & 3 = 2 and are refused.
  if ((p.count & (*value_size - 1)) != 0 || (p.count > 0 && p.buffer == nullptr)) return kBadArgument;  // sizes 2, 4
  return kOk;
}

}  // namespace

inline __attribute__((always_inline)) int VariableService::transfer(const Request& request,
                                                                    bool to_variable) const {
  const auto* p = static_cast<const MemParam*>(request.params);
  const BoundVariable* variable = resolve(p->macro_id, p->name, request.err);
  if (variable == nullptr) return kRequestFailed;
  uint8_t* stored = nullptr;
  if (const int32_t refused = place(*p, *variable, &stored); refused != kOk) {
    *request.err = refused;
    return kRequestFailed;
  }
  if (stored == nullptr) return 1;
  RegisterArea& area = *variable->area;
  const size_t offset = static_cast<size_t>(stored - area.bytes.data());
  if (to_variable) {
    const int32_t code = write_area(devices_, area, offset, static_cast<const uint8_t*>(p->buffer), p->count);
    if (code != kOk) {
      *request.err = code;
      return kRequestFailed;
    }
    return 1;
  }
  if (area.modbus) {
    // The device is read before the copy so that the macro gets current values, and a failed read
    // leaves its buffer untouched. The pointer stored was taken before this call, so the read must
    // not reallocate the area's bytes.
    if (const int32_t code = devices_.read(area, offset, p->count); code != kOk) {
      *request.err = code;
      return kRequestFailed;
    }
  }
  copy_register_bytes(p->buffer, stored, p->count);
  return 1;
}

// The handlers are inlined into the table's calls: the variable commands are the hottest.
inline __attribute__((always_inline)) int VariableService::get_mem(const Request& request) const {
  return transfer(request, false);
}
inline __attribute__((always_inline)) int VariableService::set_mem(const Request& request) const {
  return transfer(request, true);
}

inline __attribute__((always_inline)) int VariableService::byte_order(const Request& request) const {
  const auto* p = static_cast<const ByteOrderParam*>(request.params);
  const BoundVariable* variable = resolve(p->macro_id, p->name, request.err);
  if (variable == nullptr) return kRequestFailed;
  size_t value_size = 0;
  ByteOrderKind order = ByteOrderKind::kLittle;
  // The variable only supplies its area's orders here. The bytes reordered are those in the
  // caller's buffer, and the area's contents stay as they are.
  if (const int32_t refused = value_layout(*p, variable->area->orders, &value_size, &order); refused != kOk) {
    *request.err = refused;
    return kRequestFailed;
  }
  // The native order needs no reordering: no call for the typed accessors' common case.
  if (order != ByteOrderKind::kLittle) reorder_in_place(static_cast<uint8_t*>(p->buffer), p->count, value_size, order);
  return 1;
}

// The table keeps this as the owner of the handlers, so the service must stay in place as long as
// requests can arrive.
void VariableService::register_commands(CommandTable& table) {
  table.add<kLoadRegInfo, &VariableService::load_reg_info>(this);
  table.add<kGetMem, &VariableService::get_mem>(this);
  table.add<kSetMem, &VariableService::set_mem>(this);
  table.add<kByteOrder, &VariableService::byte_order>(this);
}

}  // namespace panelsim
