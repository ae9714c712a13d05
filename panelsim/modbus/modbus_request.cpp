/*
 * Builds the protocol data units of Modbus read and write requests and decides whether a received
 * answer fits the request it is meant for. A ModbusRequest keeps function, address and quantity
 * beside the encoded bytes, because check_answer() compares the answer with those fields and the
 * decoders take their loop bounds from them. The two decoders index the answer without a length
 * check, so they may run only after check_answer() gave kOk for the same request, transport and
 * bytes. No state is kept between calls.
 */
#include "panelsim/modbus/modbus_request.h"

#include <modbus/modbus.h>

#include "panelsim/errors/error_codes.h"
#include "panelsim/modbus/modbus_answers.h"

namespace panelsim {
namespace {

// A device that refuses function 3 answers with function 0x83.
constexpr uint8_t kExceptionBit = 0x80;
constexpr size_t kTcpHeader = 7;        // transaction id, protocol id, length, unit
// The length field counts from the unit byte on: an answer carrying one register has 7 + 4 = 11
// bytes and gives its length as 11 - 6 = 5.
constexpr size_t kTcpLengthCounted = 6;  // the header's bytes that its length does not count
constexpr size_t kRtuChecksum = 2;

// High byte first, whatever the host's byte order: 0x1234 is appended as 12 34.
void put_word(std::vector<uint8_t>& bytes, uint16_t word) {
  bytes.push_back(static_cast<uint8_t>(word >> 8));
  bytes.push_back(static_cast<uint8_t>(word));
}

uint16_t word_at(const uint8_t* bytes) { return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]); }

// These five bytes start each request built here. Functions 5 and 6 carry their value in the
// quantity's place, which lets one echo check serve both single and multiple writes.
ModbusRequest request_of(uint8_t function, uint16_t address, uint16_t quantity) {
  ModbusRequest request;
  request.function = function;
  request.address = address;
  request.quantity = quantity;
  request.pdu.push_back(function);
  put_word(request.pdu, address);
  put_word(request.pdu, quantity);
  return request;
}

size_t header_length(ModbusTransport transport) { return transport == ModbusTransport::kTcp ? kTcpHeader : 1; }
size_t checksum_length(ModbusTransport transport) { return transport == ModbusTransport::kTcp ? 0 : kRtuChecksum; }

// Relies on the four read functions having the consecutive codes 1 to 4.
bool is_read(uint8_t function) {
  return function >= MODBUS_FC_READ_COILS && function <= MODBUS_FC_READ_INPUT_REGISTERS;
}
bool reads_bits(uint8_t function) {
  return function == MODBUS_FC_READ_COILS || function == MODBUS_FC_READ_DISCRETE_INPUTS;
}

// The bytes of data that a read of `request.quantity` items answers with.
size_t data_bytes_of(const ModbusRequest& request) {
  // Bits are packed eight to a byte and rounded up: 10 bits take (10 + 7) / 8 = 2 bytes, 10
  // registers take 20.
  return reads_bits(request.function) ? (size_t{request.quantity} + 7) / 8 : size_t{request.quantity} * 2;
}

AnswerCheck malformed(std::string problem) { return {kModbusBadAnswer, std::move(problem)}; }

std::string number(size_t value) { return std::to_string(value); }
std::string bytes(size_t count) { return number(count) + (count == 1 ? " byte" : " bytes"); }

// The exception answer's code as the error table has it, in libmodbus's words where it has some.
AnswerCheck exception_of(uint8_t exception) {
  // libmodbus numbers its exception errors from MODBUS_ENOBASE, so the sum is what both
  // modbus_strerror() and modbus_error_code() expect.
  const int error = MODBUS_ENOBASE + exception;
  const bool named = exception >= MODBUS_EXCEPTION_ILLEGAL_FUNCTION && exception < MODBUS_EXCEPTION_MAX &&
                     exception != MODBUS_EXCEPTION_NOT_DEFINED;
  // Exception 0 and codes from MODBUS_EXCEPTION_MAX up have no libmodbus error number; they share
  // one code, and the text keeps the number the device sent.
  const int32_t code = exception >= 1 && exception < MODBUS_EXCEPTION_MAX ? modbus_error_code(error)
                                                                           : kModbusOtherException;
  return {code, named ? std::string(modbus_strerror(error)) : "exception " + number(exception)};
}

AnswerCheck wrong_unit(uint8_t answered, int unit) {
  return {kModbusWrongAnswerer, "an answer from unit " + number(answered) + ", not " + number(unit)};
}

// Who answers: the tcp header's transaction and protocol ids and the unit, or the rtu unit.
AnswerCheck check_answerer(int unit, ModbusTransport transport, const uint8_t* answer) {
  if (transport == ModbusTransport::kRtu) return answer[0] != unit ? wrong_unit(answer[0], unit) : AnswerCheck{};
  // The ids are compared before the unit, so a header with a foreign transaction or protocol id is
  // reported as malformed even when its unit differs too.
  if (const uint16_t transaction = word_at(answer); transaction != 0) {
    return malformed("an answer of another transaction (id " + number(transaction) + ", not 0)");
  }
  if (const uint16_t protocol = word_at(answer + 2); protocol != 0) {
    return malformed("protocol id " + number(protocol) + " in the answer's header, not 0");
  }
  return answer[6] != unit ? wrong_unit(answer[6], unit) : AnswerCheck{};
}

// libmodbus reads an answer by its function code and byte count, not by the tcp header's length.
AnswerCheck check_length(ModbusTransport transport, const uint8_t* answer, size_t length) {
  if (transport == ModbusTransport::kRtu) return {};
  const uint16_t counted = word_at(answer + 4);
  if (counted == length - kTcpLengthCounted) return {};
  return malformed("the answer's header gives its length as " + bytes(counted) + "; it has " +
                   number(length - kTcpLengthCounted));
}

}  // namespace

ModbusRequest read_request(ModbusTable table, uint16_t address, uint16_t count) {
  switch (table) {
    case ModbusTable::kHolding: return request_of(MODBUS_FC_READ_HOLDING_REGISTERS, address, count);
    case ModbusTable::kInput: return request_of(MODBUS_FC_READ_INPUT_REGISTERS, address, count);
    case ModbusTable::kCoils: return request_of(MODBUS_FC_READ_COILS, address, count);
    case ModbusTable::kDiscrete: return request_of(MODBUS_FC_READ_DISCRETE_INPUTS, address, count);
  }
  // Reached only by a table value outside the four enumerators, which then reads holding
  // registers.
  return request_of(MODBUS_FC_READ_HOLDING_REGISTERS, address, count);
}

ModbusRequest write_registers_request(uint16_t address, const uint16_t* values, uint16_t count) {
  if (count == 1) return request_of(MODBUS_FC_WRITE_SINGLE_REGISTER, address, values[0]);
  ModbusRequest request = request_of(MODBUS_FC_WRITE_MULTIPLE_REGISTERS, address, count);
  // The byte count has to fit one byte: 123 registers, the most a request may write, give 246.
  request.pdu.push_back(static_cast<uint8_t>(count * 2));
  for (uint16_t i = 0; i < count; ++i) put_word(request.pdu, values[i]);
  return request;
}

ModbusRequest write_bits_request(uint16_t address, const uint8_t* values, uint16_t count) {
  // Function 5 encodes "on" as 0xFF00 and "off" as 0. The value also lands in request.quantity, so
  // the device has to echo exactly it.
  constexpr uint16_t kCoilOn = 0xFF00;
  if (count == 1) return request_of(MODBUS_FC_WRITE_SINGLE_COIL, address, values[0] != 0 ? kCoilOn : 0);
  ModbusRequest request = request_of(MODBUS_FC_WRITE_MULTIPLE_COILS, address, count);
  const size_t packed = (size_t{count} + 7) / 8;
  request.pdu.push_back(static_cast<uint8_t>(packed));
  const size_t first = request.pdu.size();
  request.pdu.resize(first + packed, 0);
  for (uint16_t i = 0; i < count; ++i) {
    // Lowest bit first: coil 9 of the request is bit 1 of the second data byte. The resize above
    // zeroed the bytes, so unused high bits of the last one stay 0.
    if (values[i] != 0) request.pdu[first + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  }
  return request;
}

AnswerCheck check_answer(const ModbusRequest& request, int unit, ModbusTransport transport, const uint8_t* answer,
                         size_t length) {
  const size_t header = header_length(transport);
  const size_t checksum = checksum_length(transport);
  // The length is tested twice: here so that check_answerer() can read the whole header, and below
  // so that pdu[0] and pdu[1] exist. The shortest answer that passes both has 7 + 2 = 9 bytes on
  // tcp and 1 + 2 + 2 = 5 on rtu.
  if (length < header) return malformed("an answer of " + bytes(length));
  if (AnswerCheck answerer = check_answerer(unit, transport, answer); answerer.code != kOk) return answerer;
  // The answer's protocol data unit: the function code and what follows it.
  if (length < header + 2 + checksum) return malformed("an answer of " + bytes(length));
  const uint8_t* pdu = answer + header;
  const size_t size = length - header - checksum;
  const bool exception = pdu[0] == (request.function | kExceptionBit);
  if (pdu[0] != request.function && !exception) {
    return malformed("an answer to function " + number(pdu[0]) + ", not " + number(request.function));
  }
  // Checked before the exception is accepted, so a refusal with an inconsistent tcp header counts
  // as malformed, not as the device's own exception.
  if (AnswerCheck counted = check_length(transport, answer, length); counted.code != kOk) return counted;
  if (exception) return exception_of(pdu[1]);
  if (is_read(request.function)) {
    // `size` includes the function code and the byte count itself: three registers give a size of
    // 8 and a byte count of 6. The length test above ensures that size - 2 cannot wrap.
    if (size != 2 + size_t{pdu[1]}) {
      return malformed("an answer whose byte count, " + number(pdu[1]) + ", is not the " + bytes(size - 2) +
                       " after it");
    }
    // A byte count that matches the frame may still be wrong for the quantity asked for; this
    // comparison keeps answer_registers() and answer_bits() within the answer.
    if (const size_t due = data_bytes_of(request); pdu[1] != due) {
      return malformed("an answer with " + bytes(pdu[1]) + " of data for " + number(request.quantity) +
                       (reads_bits(request.function) ? " bits" : " registers") + " (" + number(due) + " due)");
    }
    return {};
  }
  // A write answers with the address and the quantity (or value) that it wrote.
  if (size != 5 || word_at(pdu + 1) != request.address || word_at(pdu + 3) != request.quantity) {
    const bool single =
        request.function == MODBUS_FC_WRITE_SINGLE_COIL || request.function == MODBUS_FC_WRITE_SINGLE_REGISTER;
    return malformed("a write's answer that does not echo its address " + number(request.address) + " and " +
                     (single ? "value " : "quantity ") + number(request.quantity));
  }
  return {};
}

void answer_registers(const ModbusRequest& request, ModbusTransport transport, const uint8_t* answer, uint16_t* out) {
  const uint8_t* data = answer + header_length(transport) + 2;  // after the function code and the byte count
  for (uint16_t i = 0; i < request.quantity; ++i) out[i] = word_at(data + 2 * i);
}

void answer_bits(const ModbusRequest& request, ModbusTransport transport, const uint8_t* answer, uint8_t* out) {
  const uint8_t* data = answer + header_length(transport) + 2;
  // Undoes the packing used by write_bits_request(): bit 9 of the read is bit 1 of the second data
  // byte.
  for (uint16_t i = 0; i < request.quantity; ++i) out[i] = (data[i / 8] >> (i % 8)) & 1;
}

}  // namespace panelsim
