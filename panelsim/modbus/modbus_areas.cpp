#include "panelsim/modbus/modbus_areas.h"

#include <algorithm>
#include <cstring>

#include "panelsim/errors/error_codes.h"
#include "panelsim/modbus/register_image.h"

namespace panelsim {
namespace {

// The addresses of a byte range: one a byte on a bit table, one every two bytes on a register
// table.
struct Span {
  size_t first = 0;  // index of the first register or bit within the area
  size_t count = 0;
};

// On a register table the range is widened to whole registers: 4 bytes from byte 3 give first = 1
// and count = (3 + 4 + 1) / 2 - 1 = 3, that is registers 1 to 3, of which the outer two are
// covered by half.
Span span_of(const RegisterArea& area, size_t first_byte, size_t byte_count) {
  if (is_bit_table(area.modbus->table)) return {first_byte, byte_count};
  const size_t first = first_byte / 2;
  return {first, (first_byte + byte_count + 1) / 2 - first};
}

uint16_t address_of(const RegisterArea& area, size_t index) {
  return static_cast<uint16_t>(area.modbus->first + index);  // the project file checked the fit
}

// The bytes of `registers` in the area's word order.
std::vector<uint8_t> image_of(const RegisterArea& area, const std::vector<uint16_t>& registers) {
  std::vector<uint8_t> bytes(2 * registers.size());
  registers_to_bytes(registers.data(), registers.size(), area.orders.word, bytes.data());
  return bytes;
}

// What a read brought from the device, at byte `offset` of the copy.
void learn(RegisterArea& area, size_t offset, const std::vector<uint8_t>& bytes) {
  area.journal.before_device_read(area.bytes, offset, bytes.data(), bytes.size());
  std::copy(bytes.begin(), bytes.end(), area.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

// What reached the device, at byte `offset` of the copy.
void store(RegisterArea& area, size_t offset, const std::vector<uint8_t>& bytes) {
  area.journal.before_device_write(area.bytes, offset, bytes.data(), bytes.size());
  std::copy(bytes.begin(), bytes.end(), area.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

ModbusAreas::ModbusAreas(const std::vector<ModbusDevice>& devices) {
  for (const ModbusDevice& device : devices) links_.push_back(std::make_unique<ModbusLink>(device));
}

ModbusLink* ModbusAreas::link(const std::string& name) {
  for (const auto& link : links_) {
    if (link->device().name == name) return link.get();
  }
  return nullptr;
}

int32_t ModbusAreas::read(RegisterArea& area, size_t first_byte, size_t byte_count) {
  if (byte_count == 0) return kOk;
  ModbusLink* device = link(area.modbus->device);
  if (device == nullptr) return kModbusNoConnection;
  const Span span = span_of(area, first_byte, byte_count);
  if (is_bit_table(area.modbus->table)) {
    std::vector<uint8_t> bits(span.count);
    const int32_t code = device->read_bits(area.modbus->table, address_of(area, span.first), span.count, bits.data());
    if (code == kOk) learn(area, span.first, bits);
    return code;
  }
  std::vector<uint16_t> registers(span.count);
  const int32_t code =
      device->read_registers(area.modbus->table, address_of(area, span.first), span.count, registers.data());
  if (code == kOk) learn(area, 2 * span.first, image_of(area, registers));
  return code;
}

int32_t ModbusAreas::write(RegisterArea& area, size_t first_byte, const uint8_t* from, size_t byte_count,
                           bool* partly) {
  if (partly != nullptr) *partly = false;
  if (is_read_only_table(area.modbus->table)) return kModbusReadOnly;
  if (byte_count == 0) return kOk;
  ModbusLink* device = link(area.modbus->device);
  if (device == nullptr) return kModbusNoConnection;
  const Span span = span_of(area, first_byte, byte_count);
  size_t written = 0;  // registers or bits, from the first, that reached the device
  if (is_bit_table(area.modbus->table)) {
    std::vector<uint8_t> bits(from, from + byte_count);
    for (uint8_t& bit : bits) bit = bit != 0 ? 1 : 0;
    const int32_t code = device->write_bits(address_of(area, span.first), span.count, bits.data(), &written);
    bits.resize(written);  // a split write that failed part way left its first parts on the device
    store(area, first_byte, bits);
    if (partly != nullptr) *partly = code != kOk && written > 0;
    return code;
  }
  // The registers' bytes as they will be: those of a register only partly written come from the
  // device, not from the copy, which may be older.
  std::vector<uint8_t> image(2 * span.count);
  const size_t start = first_byte - 2 * span.first;  // 0 or 1
  if (start != 0 || (first_byte + byte_count) % 2 != 0) {
    std::vector<uint16_t> current(span.count);
    const int32_t code =
        device->read_registers(area.modbus->table, address_of(area, span.first), span.count, current.data());
    if (code != kOk) return code;
    image = image_of(area, current);
    learn(area, 2 * span.first, image);
  }
  std::memcpy(image.data() + start, from, byte_count);
  std::vector<uint16_t> registers(span.count);
  bytes_to_registers(image.data(), span.count, area.orders.word, registers.data());
  const int32_t code = device->write_registers(address_of(area, span.first), span.count, registers.data(), &written);
  image.resize(2 * written);
  store(area, 2 * span.first, image);
  if (partly != nullptr) *partly = code != kOk && written > 0;
  return code;
}

int32_t ModbusAreas::poll(RegisterArea& area, std::vector<uint32_t>* changed) {
  // read overwrites the area in place, so the old values have to be saved first for the
  // comparison.
  const std::vector<uint8_t> before = area.bytes;
  const int32_t code = read(area, 0, area.bytes.size());
  if (code != kOk) return code;
  const size_t size = area.element_size;
  for (uint32_t element = 0; element < area.element_count; ++element) {
    if (std::memcmp(before.data() + element * size, area.bytes.data() + element * size, size) != 0) {
      changed->push_back(element);
    }
  }
  return kOk;
}

}  // namespace panelsim
