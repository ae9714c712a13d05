/*
 * Carries reads and writes of any length to one Modbus device over a connection opened on demand.
 * A call is split into parts that fit one request; each part goes through transact(), which opens
 * the connection if need be, sends, waits, checks the answer and may try once more, and is then
 * told to the tap. The parts run in order and stop at the first failure. connected_ and
 * last_problem_ are shared by these steps: failed() decides whether the connection survives, and
 * transact() relies on that to reopen it.
 */
#include "panelsim/modbus/modbus_link.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <type_traits>
#include <utility>

#include <modbus/modbus.h>

#include "panelsim/errors/error_codes.h"
#include "panelsim/modbus/modbus_answers.h"
#include "panelsim/modbus/modbus_request.h"

namespace panelsim {
namespace {

std::string address_of(const ModbusDevice& device) {
  if (device.transport == ModbusTransport::kTcp) {
    return device.name + " (" + device.host + ":" + std::to_string(device.port) + ")";
  }
  return device.name + " (" + device.serial + ")";
}

// Splits `count` items into requests of at most `most`, calling part(offset, length) for each
// until one fails; `done` (may be null) receives the items of the parts that succeeded.
template <typename Part>
int32_t in_parts(size_t count, size_t most, size_t* done, Part part) {
  // The offset moves on only after a part succeeds. With 300 items and at most 125 a part, the
  // lengths are 125, 125 and 50 and the offset ends at 375, hence the min below; if the second
  // part fails it stays at 125, the number done. No items means no request and kOk.
  size_t offset = 0;
  int32_t code = kOk;
  for (; offset < count; offset += most) {
    if (code = part(offset, std::min(most, count - offset)); code != kOk) break;
  }
  if (done != nullptr) *done = std::min(offset, count);
  return code;
}

// The cast wraps past 65535, so the caller must keep the whole range within the 16-bit address
// space.
uint16_t at(uint16_t address, size_t offset) { return static_cast<uint16_t>(address + offset); }

}  // namespace

// The description is built from the member, since the parameter has been moved from by then;
// device_ must therefore be declared before described_.
ModbusLink::ModbusLink(ModbusDevice device) : device_(std::move(device)), described_(address_of(device_)) {
  if (device_.transport == ModbusTransport::kTcp) {
    context_ = modbus_new_tcp_pi(device_.host.c_str(), std::to_string(device_.port).c_str());
  } else {
    context_ = modbus_new_rtu(device_.serial.c_str(), device_.baud, device_.parity, device_.data_bits,
                              device_.stop_bits);
  }
  // The link stays usable as an object without a context: open() then fails, and each request
  // returns kModbusNoConnection.
  if (context_ == nullptr) return;
  modbus_set_slave(context_, device_.unit);
  // Off: the response timeout, set anew before each step, then bounds the whole answer.
  modbus_set_byte_timeout(context_, 0, 0);
}

ModbusLink::~ModbusLink() {
  close();
  if (context_ != nullptr) modbus_free(context_);
}

// May be called repeatedly, as connected_ guards it. The context is kept, so that open() can
// connect it again.
void ModbusLink::close() {
  if (connected_) modbus_close(context_);
  connected_ = false;
}

// Gives libmodbus what is left until the deadline: 1,500,000 microseconds become 1 second and
// 500,000 microseconds. With nothing left it returns false and leaves the timeout alone, because a
// negative rest would turn into a huge unsigned one; the caller then reports a timeout.
bool ModbusLink::wait_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
  if (left <= 0) return false;
  modbus_set_response_timeout(context_, static_cast<uint32_t>(left / 1000000), static_cast<uint32_t>(left % 1000000));
  return true;
}

bool ModbusLink::open(Clock::time_point deadline) {
  if (context_ == nullptr) {
    last_problem_ = modbus_strerror(errno);
    return false;
  }
  if (!wait_until(deadline)) {
    last_problem_ = modbus_strerror(ETIMEDOUT);
    return false;
  }
  if (modbus_connect(context_) == -1) {  // a tcp connection waits at most the response timeout
    last_problem_ = modbus_strerror(errno);
    // Called directly, since close() does nothing while connected_ is still false.
    modbus_close(context_);
    return false;
  }
  connected_ = true;
  return true;
}

// Failures of an exchange end here, so that the text and the state of the connection agree with
// the code returned. kModbusNoConnection closes on either transport, which clears connected_
// before transact() opens again.
int32_t ModbusLink::failed(int32_t code, std::string problem) {
  last_problem_ = std::move(problem);
  if (modbus_failure_closes_connection(code)) {
    // On a serial line a late answer is flushed; a tcp connection may be out of step: a new one.
    if (device_.transport == ModbusTransport::kRtu && code != kModbusNoConnection) {
      modbus_flush(context_);
    } else {
      close();
    }
  }
  return code;
}

int32_t ModbusLink::failed_with_errno(int error) { return failed(modbus_error_code(error), modbus_strerror(error)); }

int32_t ModbusLink::send_and_receive(const ModbusRequest& request, Clock::time_point deadline,
                                     std::vector<uint8_t>* answer) {
  std::vector<uint8_t> sent;
  // A raw request starts with the unit and then the PDU; libmodbus adds the tcp header or the rtu
  // checksum itself.
  sent.push_back(static_cast<uint8_t>(device_.unit));
  sent.insert(sent.end(), request.pdu.begin(), request.pdu.end());
  // Counts tries, not calls: a request that transact() makes twice counts as two.
  ++requests_;
  if (modbus_send_raw_request(context_, sent.data(), static_cast<int>(sent.size())) == -1) {
    return failed_with_errno(errno);
  }
  // Connecting and sending have used up part of the time, so the wait for the answer gets just the
  // rest.
  if (!wait_until(deadline)) return failed_with_errno(ETIMEDOUT);
  // libmodbus is not told the buffer's size, so it must hold the longest frame before the answer
  // is received.
  answer->assign(MODBUS_MAX_ADU_LENGTH, 0);
  const int received = modbus_receive_confirmation(context_, answer->data());
  if (received == -1) return failed_with_errno(errno);
  // libmodbus answers 0 for an rtu frame of another unit, which it stops reading after the unit.
  answer->resize(received == 0 ? 1 : static_cast<size_t>(received));
  AnswerCheck check = check_answer(request, device_.unit, device_.transport, answer->data(), answer->size());
  if (check.code != kOk) return failed(check.code, std::move(check.problem));
  return kOk;
}

int32_t ModbusLink::transact(const ModbusRequest& request, std::vector<uint8_t>* answer) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(device_.timeout_ms);
  // Read before open() sets connected_: a connection made for this very request and lost at once
  // is not tried again.
  const bool was_open = connected_;
  if (!connected_ && !open(deadline)) return kModbusNoConnection;
  const int32_t code = send_and_receive(request, deadline, answer);
  // A connection that lay idle may have been lost meanwhile (the device restarted): the request
  // is made once more on a new one, within the same deadline. Every request here may be
  // repeated: reads change nothing, and a write writes the same values again.
  if (code != kModbusNoConnection || !was_open) return code;
  if (!open(deadline)) return kModbusNoConnection;
  return send_and_receive(request, deadline, answer);
}

template <typename Element>
void ModbusLink::tell_tap(const ModbusRequest& request, ModbusTable table, bool write, const Element* values,
                          int32_t code) {
  // The tap gets pointers into the buffers of the call in progress, so it must copy any values it
  // wants to keep. A failed read passes null values.
  if (tap_ == nullptr) return;
  // Functions 5 and 6 carry the value where the others carry the quantity.
  const size_t count = request.function == 5 || request.function == 6 ? 1 : request.quantity;
  ModbusTransfer transfer{device_.name, table, request.address, count, write, request.function, nullptr, nullptr, code};
  // Decided at compile time, because the pointer for one kind of element does not convert to the
  // other's field.
  if constexpr (std::is_same_v<Element, uint16_t>) {
    transfer.registers = values;
  } else {
    transfer.bits = values;
  }
  tap_->on_transfer(transfer);
}

template <typename Element, typename Decode>
int32_t ModbusLink::read_in_parts(ModbusTable table, uint16_t address, size_t count, size_t most, Element* out,
                                  Decode decode) {
  // The parts gather here and reach the caller's buffer only when all have succeeded, so a read
  // that fails in its second part leaves that buffer untouched.
  std::vector<Element> read(count);
  std::vector<uint8_t> answer;
  const int32_t code = in_parts(count, most, nullptr, [&](size_t offset, size_t length) {
    const ModbusRequest request = read_request(table, at(address, offset), static_cast<uint16_t>(length));
    const int32_t part = transact(request, &answer);
    if (part == kOk) decode(request, device_.transport, answer.data(), read.data() + offset);
    // One transfer for each part, told on failure too, even when transact() sent the request
    // twice.
    tell_tap(request, table, false, part == kOk ? read.data() + offset : nullptr, part);
    return part;
  });
  if (code == kOk) std::copy(read.begin(), read.end(), out);
  return code;
}

int32_t ModbusLink::read_registers(ModbusTable table, uint16_t address, size_t count, uint16_t* out) {
  return read_in_parts(table, address, count, MODBUS_MAX_READ_REGISTERS, out, answer_registers);
}

int32_t ModbusLink::read_bits(ModbusTable table, uint16_t address, size_t count, uint8_t* out) {
  return read_in_parts(table, address, count, MODBUS_MAX_READ_BITS, out, answer_bits);
}

template <typename Element, typename MakeRequest>
int32_t ModbusLink::write_in_parts(const char* items, size_t most, uint16_t address, size_t count,
                                   const Element* values, size_t* written, MakeRequest make_request) {
  std::vector<uint8_t> answer;
  size_t done = 0;
  // The element type picks the table: bytes go to coils, 16-bit values to holding registers.
  const ModbusTable table = std::is_same_v<Element, uint8_t> ? ModbusTable::kCoils : ModbusTable::kHolding;
  const int32_t code = in_parts(count, most, &done, [&](size_t offset, size_t length) {
    const ModbusRequest request = make_request(at(address, offset), values + offset, static_cast<uint16_t>(length));
    const int32_t part = transact(request, &answer);
    tell_tap(request, table, true, values + offset, part);
    return part;
  });
  // For 200 registers from address 100 in parts of 123, a failure of the second part reports
  // 100-222 of 100-299. Without a finished part there is nothing to add.
  if (code != kOk && done > 0) {
    const auto last = [&](size_t n) { return std::to_string(address + n - 1); };
    last_problem_ += "; " + std::string(items) + " " + std::to_string(address) + "-" + last(done) +
                     " of this write (" + std::to_string(address) + "-" + last(count) + ") had reached the device";
  }
  // Set on failure as well: ModbusAreas::write() cuts its image to this number before storing it
  // in the copy.
  if (written != nullptr) *written = done;
  return code;
}

int32_t ModbusLink::write_registers(uint16_t address, size_t count, const uint16_t* values, size_t* written) {
  return write_in_parts("holding registers", MODBUS_MAX_WRITE_REGISTERS, address, count, values, written,
                        write_registers_request);
}

int32_t ModbusLink::write_bits(uint16_t address, size_t count, const uint8_t* values, size_t* written) {
  return write_in_parts("coils", MODBUS_MAX_WRITE_BITS, address, count, values, written, write_bits_request);
}

}  // namespace panelsim
