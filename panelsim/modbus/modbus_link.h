#ifndef PANELSIM_MODBUS_LINK_H
#define PANELSIM_MODBUS_LINK_H

// The connection to one Modbus device of the project, through libmodbus. It is opened by the
// first request and opened again by the request after one that lost it; opening waits at most
// the device's timeout_ms. A transfer longer than one request allows is split into the fewest
// requests: at most 125 registers or 2000 bits a read, 123 registers or 1968 bits a write; a
// write of one register or one coil uses function 6 or 5, of several 16 or 15.
//
// Every call answers kOk or the error code of the first request that failed (modbus_answers.h);
// what it reads is only written to `out` when the whole read succeeded. Not thread-safe: the
// session's dispatcher serves one request at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "panelsim/project/modbus_device.h"

typedef struct _modbus modbus_t;  // <modbus/modbus.h>

namespace panelsim {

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
  // Holding registers.
  int32_t write_registers(uint16_t address, size_t count, const uint16_t* values);
  // Coils; a non-zero byte sets its coil.
  int32_t write_bits(uint16_t address, size_t count, const uint8_t* values);

  const ModbusDevice& device() const { return device_; }
  // The requests sent since the link was made, each split part counted.
  uint64_t requests_sent() const { return requests_; }
  // The device as messages name it: "plc (127.0.0.1:502)", "drive (/dev/ttyUSB0)".
  const std::string& described() const { return described_; }
  // Why the last failed request failed, in libmodbus's words ("Connection refused"); empty
  // while none has failed.
  const std::string& last_problem() const { return last_problem_; }
  // Closes the connection; the next request opens it again.
  void close();

 private:
  // Runs one libmodbus call (answering -1 on failure) on an open connection.
  template <typename Call>
  int32_t request(Call call);
  bool open();
  int32_t failed(int error);

  ModbusDevice device_;
  modbus_t* context_ = nullptr;
  bool connected_ = false;
  uint64_t requests_ = 0;
  std::string described_;
  std::string last_problem_;
};

}  // namespace panelsim

#endif
