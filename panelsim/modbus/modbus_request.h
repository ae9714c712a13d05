#ifndef PANELSIM_MODBUS_MODBUS_REQUEST_H
#define PANELSIM_MODBUS_MODBUS_REQUEST_H

// The requests that panelsim sends to a Modbus device, and the check of each answer against the
// request it answers. libmodbus sends a request (adding the tcp header or the rtu checksum) and
// reads an answer to its end by its function code and byte count, checking the rtu checksum; it
// neither compares the answer with the request nor reads the tcp header's protocol id, length or
// unit. check_answer() does that for every answer, on both transports:
//
//   tcp header   transaction id as sent (libmodbus sends 0), protocol id 0, a length that counts
//                the bytes after it, the unit as sent (83 for another unit; the others 82)
//   rtu          the unit as sent (83)
//   function     as sent, or it + 0x80 with the device's exception code (91-99)
//   read         the byte count that the quantity asked for takes (82)
//   write        the address and the quantity (functions 5, 6: the value) echoed (82)

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "panelsim/project/modbus_device.h"

namespace panelsim {

struct ModbusRequest {
  uint8_t function = 0;
  uint16_t address = 0;
  uint16_t quantity = 0;     // registers or bits; functions 5 and 6: the value written
  std::vector<uint8_t> pdu;  // the function code and its fields, as sent after the unit
};

// Function 3 or 4 for registers, 1 or 2 for bits; `count` within the protocol's bounds.
ModbusRequest read_request(ModbusTable table, uint16_t address, uint16_t count);
// Function 6 for one holding register, 16 for several.
ModbusRequest write_registers_request(uint16_t address, const uint16_t* values, uint16_t count);
// Function 5 for one coil, 15 for several; a non-zero byte sets its coil.
ModbusRequest write_bits_request(uint16_t address, const uint8_t* values, uint16_t count);

struct AnswerCheck {
  int32_t code = 0;     // kOk, or the error code of error_codes.h
  std::string problem;  // why, for the summary's device line ("an answer from unit 4, not 3")
};

// `answer`: the `length` bytes that libmodbus received, its header first (tcp: 7 bytes, rtu:
// the unit), the rtu checksum last.
AnswerCheck check_answer(const ModbusRequest& request, int unit, ModbusTransport transport, const uint8_t* answer,
                         size_t length);

// The values of a read's answer that check_answer() accepted: `request.quantity` registers, or
// bits as one byte each (0 or 1).
void answer_registers(const ModbusRequest& request, ModbusTransport transport, const uint8_t* answer, uint16_t* out);
void answer_bits(const ModbusRequest& request, ModbusTransport transport, const uint8_t* answer, uint8_t* out);

}  // namespace panelsim

#endif
