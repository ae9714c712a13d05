#ifndef PANELSIM_REGISTER_BANK_H
#define PANELSIM_REGISTER_BANK_H

// The panel's register areas as the project file declares them. Variables of macros are bound to
// a run of elements of one area; the bytes live here for the whole simulator run.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "panelsim/registers/area_binding.h"
#include "panelsim/registers/register_journal.h"

namespace panelsim {

// Byte order of stored values of one type, as the project file names it.
enum class ByteOrderKind { kLittle, kBig, kWordSwapped };

struct ByteOrders {
  ByteOrderKind word = ByteOrderKind::kLittle;   // 16-bit words
  ByteOrderKind dword = ByteOrderKind::kLittle;  // 32-bit integers
  ByteOrderKind real = ByteOrderKind::kLittle;   // 32-bit floats
};

struct RegisterArea {
  std::string name;
  uint32_t element_size = 2;   // bytes per element
  uint32_t element_count = 0;
  ByteOrders orders;
  bool retentive = false;      // kept across simulator runs in the state file
  std::vector<uint8_t> bytes;  // element_size * element_count bytes
  RegisterJournal journal;     // what the runs' writes replaced, for the summary
  // Set when the values live on a Modbus device: `bytes` is then the panel's copy of what was
  // last read from it or written to it.
  std::optional<AreaModbusBinding> modbus;
};

class RegisterBank {
 public:
  std::vector<RegisterArea>& areas() { return areas_; }
  const std::vector<RegisterArea>& areas() const { return areas_; }
  // Returns nullptr when no area has that name.
  RegisterArea* find(const std::string& name) {
    for (RegisterArea& area : areas_) {
      if (area.name == name) return &area;
    }
    return nullptr;
  }

 private:
  std::vector<RegisterArea> areas_;
};

}  // namespace panelsim

#endif
