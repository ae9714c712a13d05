// mbmaster: a Modbus RTU master that reads holding registers (function 3) over port 1.
//   "1"[0] the slave's address, "1"[1] the first register, "1"[2] how many (1 to 16).
//   "1"[3] the outcome: 0 read, 1 no answer, 2 answer cut short (a gap longer than the frame
//          may have), 3 wrong CRC, 4 not the answer asked for (address, function, length),
//          5 the slave's exception (its code in "1"[4]), 6 a bad request.
//   "1"[5] a wait in ms between the request and reading the answer (a slow slave's turnaround),
//          through "Delay".
//   "1"[8..] the registers read.
// Each outcome but 0 is also reported on the debug output with the slave's address.
//
// The answer's first byte may take up to kAnswerTimeoutMs; after that the frame's bytes must
// follow each other within kGapTimeoutMs, or the frame is taken as ended (RTU frames end with
// a silence on the line).
#include "macro_runtime/macro_api.h"

namespace {

constexpr int kAnswerTimeoutMs = 500;
constexpr int kGapTimeoutMs = 80;
constexpr int kPort = 1;
constexpr int kMostRegisters = 16;
constexpr uint8_t kReadHoldingRegisters = 0x03;
constexpr uint8_t kExceptionFlag = 0x80;

enum Outcome : int16_t { kRead, kNoAnswer, kCutShort, kWrongCrc, kNotTheAnswer, kException, kBadRequest };

constexpr const char* kOutcomeText[] = {"read", "no answer", "answer cut short", "wrong CRC",
                                        "not the answer asked for", "exception", "bad request"};

void put_crc(uint8_t* frame, uint32_t length) {
  const uint16_t crc = CRC16(frame, length);
  frame[length] = static_cast<uint8_t>(crc & 0xFF);  // low byte first
  frame[length + 1] = static_cast<uint8_t>(crc >> 8);
}

bool crc_holds(const uint8_t* frame, uint32_t length) {
  return length >= 4 && CRC16(frame, length - 2) == static_cast<uint16_t>(frame[length - 2] | (frame[length - 1] << 8));
}

// Reads one answer frame of `expected` bytes, or of 5 when the slave answers with an exception;
// returns how many bytes arrived before the line fell silent.
int read_frame(uint8_t* frame, int expected, HostCall host) {
  int got = 0;
  while (got < expected) {
    const int timeout = got == 0 ? kAnswerTimeoutMs : kGapTimeoutMs;
    const int n = _Inport(kPort, reinterpret_cast<MacroWord>(frame + got), expected - got, timeout, host);
    if (n <= 0) break;
    got += n;
    if (got >= 2 && (frame[1] & kExceptionFlag) != 0) expected = 5;
  }
  return got;
}

Outcome read_registers(uint8_t slave, uint16_t first, int count, int turnaround_ms, int16_t* exception_code,
                       HostCall host) {
  if (count < 1 || count > kMostRegisters) return kBadRequest;
  uint8_t request[8] = {slave,
                        kReadHoldingRegisters,
                        static_cast<uint8_t>(first >> 8),
                        static_cast<uint8_t>(first & 0xFF),
                        0,
                        static_cast<uint8_t>(count),
                        0,
                        0};
  put_crc(request, 6);
  if (_Outport(kPort, reinterpret_cast<MacroWord>(request), sizeof request, host) != static_cast<int>(sizeof request)) {
    return kNoAnswer;
  }
  if (turnaround_ms > 0) _Delay(turnaround_ms, host);
  uint8_t answer[5 + 2 * kMostRegisters] = {};
  const int expected = 5 + 2 * count;  // address, function, byte count, the registers, CRC
  const int got = read_frame(answer, expected, host);
  if (got == 0) return kNoAnswer;
  const bool exception = got >= 2 && answer[1] == (kReadHoldingRegisters | kExceptionFlag);
  if (got < (exception ? 5 : expected)) return kCutShort;
  if (!crc_holds(answer, static_cast<uint32_t>(got))) return kWrongCrc;
  if (answer[0] != slave) return kNotTheAnswer;
  if (exception) {
    *exception_code = answer[2];
    return kException;
  }
  if (answer[1] != kReadHoldingRegisters || answer[2] != 2 * count) return kNotTheAnswer;
  for (int i = 0; i < count; ++i) {
    const uint16_t value = static_cast<uint16_t>((answer[3 + 2 * i] << 8) | answer[4 + 2 * i]);
    _SetWord(macroID, "1", 8 + i, static_cast<int16_t>(value), host);
  }
  return kRead;
}

}  // namespace

extern "C" int _macro_main(HostCall host) {
  const uint8_t slave = static_cast<uint8_t>(_GetWord(macroID, "1", 0, host));
  const uint16_t first = static_cast<uint16_t>(_GetWord(macroID, "1", 1, host));
  const int count = _GetWord(macroID, "1", 2, host);
  const int turnaround_ms = _GetWord(macroID, "1", 5, host);
  int16_t exception_code = 0;
  const Outcome outcome = read_registers(slave, first, count, turnaround_ms, &exception_code, host);
  _SetWord(macroID, "1", 3, outcome, host);
  _SetWord(macroID, "1", 4, exception_code, host);
  if (outcome != kRead) _Debug(reinterpret_cast<MacroWord>(kOutcomeText[outcome]), slave, exception_code, host);
  return outcome;
}
