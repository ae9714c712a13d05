#ifndef PANELSIM_MODBUS_LINK_H
#define PANELSIM_MODBUS_LINK_H

// The connection to one Modbus device of the project, through libmodbus. It is opened by the
// first request and opened again by the request after one that lost it. A transfer longer than
// one request allows is split into the fewest requests: at most 125 registers or 2000 bits a
// read, 123 registers or 1968 bits a write; a write of one register or one coil uses function 6
// or 5, of several 16 or 15.
//
// Each request ends within the device's timeout_ms, the opening of its connection included:
// libmodbus's byte timeout is off, so that its response timeout bounds the whole answer, and
// before each step (opening, waiting for the answer) that timeout is set to what is left of the
// request's time. Every answer is checked against its request, its tcp header included
// (modbus_request.h).
//
// Every call answers kOk or the error code of the first request that failed (modbus_answers.h);
// what it reads is only written to `out` when the whole read succeeded. Not thread-safe: the
// session's dispatcher serves one request at a time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "panelsim/modbus/modbus_tap.h"
#include "panelsim/project/modbus_device.h"

typedef struct _modbus modbus_t;  // <modbus/modbus.h>

namespace panelsim {

struct ModbusRequest;

class ModbusLink {
 public:
  explicit ModbusLink(ModbusDevice device);
  ~ModbusLink();
  ModbusLink(const ModbusLink&) = delete;
  ModbusLink& operator=(const ModbusLink&) = delete;

  // Registers of the holding or input table.
  int32_t read_registers(ModbusTable table, uint16_t address, size_t count, uint16_t* out);
  // Bits of the coil or discrete-input table, one byte each (0 or 1).
  int32_t read_bits(ModbusTable table, uint16_t address, size_t count, uint8_t* out);
  // Holding registers. `written` (may be null) receives how many of them, from the first,
  // reached the device: all of them, or those of the requests before the one that failed.
  int32_t write_registers(uint16_t address, size_t count, const uint16_t* values, size_t* written = nullptr);
  // Coils; a non-zero byte sets its coil. `written` as above.
  int32_t write_bits(uint16_t address, size_t count, const uint8_t* values, size_t* written = nullptr);

  const ModbusDevice& device() const { return device_; }
  // The requests sent since the link was made, each split part counted.
  uint64_t requests_sent() const { return requests_; }
  // The device as messages name it: "plc (127.0.0.1:502)", "drive (/dev/ttyUSB0)".
  const std::string& described() const { return described_; }
  // Why the last failed request failed, in libmodbus's words ("Connection refused") or in the
  // words of the answer's check ("an answer from unit 4, not 3"); after a split write that
  // failed part way, which of its registers or coils reached the device. Empty while none has
  // failed.
  const std::string& last_problem() const { return last_problem_; }
  // Closes the connection; the next request opens it again.
  void close();
  // `tap` (may be null) hears every request from now on; it must outlive the link or be replaced.
  void set_tap(ModbusTap* tap) { tap_ = tap; }

 private:
  using Clock = std::chrono::steady_clock;

  // One request within its deadline, opening the connection if need be; on kOk `answer` holds
  // the answer as received, header first.
  int32_t transact(const ModbusRequest& request, std::vector<uint8_t>* answer);
  int32_t send_and_receive(const ModbusRequest& request, Clock::time_point deadline, std::vector<uint8_t>* answer);
  bool open(Clock::time_point deadline);
  // Sets libmodbus's response timeout to the time left until `deadline`; false when none is.
  bool wait_until(Clock::time_point deadline);
  int32_t failed(int32_t code, std::string problem);
  int32_t failed_with_errno(int error);
  // A read of `count` elements of `table` from `address`, in requests of at most `most`, each
  // answer's values decoded into place; `out` gets them all, or nothing when a part failed.
  template <typename Element, typename Decode>
  int32_t read_in_parts(ModbusTable table, uint16_t address, size_t count, size_t most, Element* out,
                        Decode decode);
  // A write of `count` `items` from `address`, in requests of at most `most` that
  // make_request(first address, its values, length) makes; a failure part way adds to last_problem_
  // which of them had reached the device. `written`: how many did.
  template <typename Element, typename MakeRequest>
  int32_t write_in_parts(const char* items, size_t most, uint16_t address, size_t count, const Element* values,
                         size_t* written, MakeRequest make_request);
  // Tells the tap of one request that ended with `code`; `values` as ModbusTransfer has them.
  template <typename Element>
  void tell_tap(const ModbusRequest& request, ModbusTable table, bool write, const Element* values, int32_t code);

  ModbusDevice device_;
  modbus_t* context_ = nullptr;
  bool connected_ = false;
  uint64_t requests_ = 0;
  std::string described_;
  std::string last_problem_;
  ModbusTap* tap_ = nullptr;
};

}  // namespace panelsim

#endif
