/*
 * Carries out reads and writes of any length as a series of libmodbus calls on one context that
 * lives as long as the link. Each public transfer cuts its range with in_parts and sends every
 * part through request, which opens the connection if needed, counts the attempt and may try once
 * more. Failures pass through failed, which records the text and decides whether the connection is
 * flushed, closed or kept. connected_ is true only between a successful open and the next close.
 */
#include "panelsim/modbus/modbus_link.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <modbus/modbus.h>

#include "panelsim/dispatch/error_codes.h"
#include "panelsim/modbus/modbus_answers.h"

namespace panelsim {
namespace {

std::string address_of(const ModbusDevice& device) {
  if (device.transport == ModbusTransport::kTcp) {
    return device.name + " (" + device.host + ":" + std::to_string(device.port) + ")";
  }
  return device.name + " (" + device.serial + ")";
}

// Splits `count` items into requests of at most `most`, calling part(offset, length) for each
// until one fails.
template <typename Part>
int32_t in_parts(size_t count, size_t most, Part part) {
  // With 300 registers and a limit of 125 the parts are (0, 125), (125, 125) and (250, 50). A
  // count of 0 makes no call and answers kOk. Parts done before a failing one are not undone.
  for (size_t offset = 0; offset < count; offset += most) {
    if (const int32_t code = part(offset, std::min(most, count - offset)); code != kOk) return code;
  }
  return kOk;
}

}  // namespace

// described_ is built from the member device_, not from the parameter, which has been moved from
// by then; this relies on device_ being declared first.
ModbusLink::ModbusLink(ModbusDevice device) : device_(std::move(device)), described_(address_of(device_)) {
  if (device_.transport == ModbusTransport::kTcp) {
    context_ = modbus_new_tcp_pi(device_.host.c_str(), std::to_string(device_.port).c_str());
  } else {
    context_ = modbus_new_rtu(device_.serial.c_str(), device_.baud, device_.parity, device_.data_bits,
                              device_.stop_bits);
  }
  if (context_ == nullptr) return;
  modbus_set_slave(context_, device_.unit);
  const auto seconds = static_cast<uint32_t>(device_.timeout_ms / 1000);
  // libmodbus wants whole seconds and the remainder in microseconds: 2500 ms becomes 2 and 500000.
  const auto micros = static_cast<uint32_t>(device_.timeout_ms % 1000) * 1000;
  modbus_set_response_timeout(context_, seconds, micros);  // bounds opening a tcp connection too
  modbus_set_byte_timeout(context_, seconds, micros);
}

ModbusLink::~ModbusLink() {
  // Freeing the context does not close its connection, so the close has to come first.
  close();
  if (context_ != nullptr) modbus_free(context_);
}

void ModbusLink::close() {
  // The flag also guards against a null context, as open never sets it without one.
  if (connected_) modbus_close(context_);
  connected_ = false;
}

bool ModbusLink::open() {
  if (context_ == nullptr) {
    last_problem_ = modbus_strerror(errno);
    return false;
  }
  if (modbus_connect(context_) == -1) {
    // The text is taken before modbus_close, which may itself change errno.
    last_problem_ = modbus_strerror(errno);
    modbus_close(context_);
    return false;
  }
  connected_ = true;
  return true;
}

// Errors that modbus_error_closes_connection does not name, such as an illegal address, keep the
// connection: the device gave a complete answer, so nothing is left on the line. After a serial
// timeout or bad answer the port stays open and only its input is discarded.
int32_t ModbusLink::failed(int error) {
  last_problem_ = modbus_strerror(error);
  if (modbus_error_closes_connection(error)) {
    // On a serial line a late answer is flushed; a tcp connection may be out of step: a new one.
    if (device_.transport == ModbusTransport::kRtu && modbus_error_code(error) != kModbusNoConnection) {
      modbus_flush(context_);
    } else {
      close();
    }
  }
  return modbus_error_code(error);
}

template <typename Call>
int32_t ModbusLink::request(Call call) {
  // Noted before open() changes it: only a connection that was already open can have gone stale,
  // so a failure on a fresh one is final.
  const bool was_open = connected_;
  if (!connected_ && !open()) return kModbusNoConnection;
  ++requests_;
  if (call(context_) != -1) return kOk;
  // errno is handed over at once, before another call can overwrite it.
  const int32_t code = failed(errno);
  // A connection that lay idle may have been lost meanwhile (the device restarted): the request
  // is made once more on a new one. Every request here may be repeated: reads change nothing,
  // and a write writes the same values again.
  if (code != kModbusNoConnection || !was_open) return code;
  if (!open()) return kModbusNoConnection;
  ++requests_;
  if (call(context_) != -1) return kOk;
  return failed(errno);
}

int32_t ModbusLink::read_registers(ModbusTable table, uint16_t address, size_t count, uint16_t* out) {
  // Parts collect here first, so a failure in a later part leaves the caller's buffer untouched.
  std::vector<uint16_t> read(count);
  const int32_t code = in_parts(count, MODBUS_MAX_READ_REGISTERS, [&](size_t offset, size_t length) {
    return request([&](modbus_t* context) {
      // Added as int, so the sum does not wrap at 65536 as a uint16_t would.
      const int at = address + static_cast<int>(offset);
      const int n = static_cast<int>(length);
      return table == ModbusTable::kInput ? modbus_read_input_registers(context, at, n, read.data() + offset)
                                          : modbus_read_registers(context, at, n, read.data() + offset);
    });
  });
  if (code == kOk) std::copy(read.begin(), read.end(), out);
  return code;
}

int32_t ModbusLink::read_bits(ModbusTable table, uint16_t address, size_t count, uint8_t* out) {
  std::vector<uint8_t> read(count);
  const int32_t code = in_parts(count, MODBUS_MAX_READ_BITS, [&](size_t offset, size_t length) {
    return request([&](modbus_t* context) {
      const int at = address + static_cast<int>(offset);
      const int n = static_cast<int>(length);
      return table == ModbusTable::kDiscrete ? modbus_read_input_bits(context, at, n, read.data() + offset)
                                             : modbus_read_bits(context, at, n, read.data() + offset);
    });
  });
  if (code == kOk) std::copy(read.begin(), read.end(), out);
  return code;
}

int32_t ModbusLink::write_registers(uint16_t address, size_t count, const uint16_t* values) {
  return in_parts(count, MODBUS_MAX_WRITE_REGISTERS, [&](size_t offset, size_t length) {
    return request([&](modbus_t* context) {
      const int at = address + static_cast<int>(offset);
      // A last part of length 1 takes this path too: 124 registers go out as 123 with the multiple
      // write and one with the single write.
      if (length == 1) return modbus_write_register(context, at, values[offset]);
      return modbus_write_registers(context, at, static_cast<int>(length), values + offset);
    });
  });
}

int32_t ModbusLink::write_bits(uint16_t address, size_t count, const uint8_t* values) {
  return in_parts(count, MODBUS_MAX_WRITE_BITS, [&](size_t offset, size_t length) {
    return request([&](modbus_t* context) {
      const int at = address + static_cast<int>(offset);
      if (length == 1) return modbus_write_bit(context, at, values[offset] != 0 ? 1 : 0);
      return modbus_write_bits(context, at, static_cast<int>(length), values + offset);
    });
  });
}

}  // namespace panelsim
