// commlink: polls three partners once and stores what they answer.
//   TCP: connects to 127.0.0.1 at the port in "1"[0], sends "PING\n", stores the length of the
//        answer in "1"[1] and its bytes, one a word, in "2".
//   Modbus RTU on port 1: asks slave 0x11 for holding register 0 (function 3) and stores the
//        value in "1"[2], or 0xFFFF when the answer is short or its CRC is wrong.
//   CAN: takes node 0x181's frame and stores its first byte in "1"[3]; sends 0x601 with that
//        byte, waits up to 500 ms for the node's answer 0x581 and stores its first byte in "1"[4];
//        reports 0x281 with both bytes.
#include "macro_runtime/macro_api.h"

namespace {

constexpr uint8_t kSlave = 0x11;
constexpr uint16_t kNoValue = 0xFFFF;
constexpr int kTimeoutMs = 1000;

void poll_tcp(HostCall host) {
  const uint16_t port = _GetWord(macroID, "1", 0, host);
  const int socket = _OpenSocket(reinterpret_cast<MacroWord>("127.0.0.1"), port, 0, host);
  if (socket <= 0) return;
  static const char kPing[] = "PING\n";
  _SendSocket(socket, reinterpret_cast<MacroWord>(kPing), sizeof kPing - 1, host);
  uint8_t answer[16] = {};
  const int n = _RecvSocket(socket, reinterpret_cast<MacroWord>(answer), sizeof answer, kTimeoutMs, host);
  _CloseSocket(socket, host);
  if (n <= 0) return;
  _SetWord(macroID, "1", 1, static_cast<int16_t>(n), host);
  for (int i = 0; i < n; ++i) _SetWord(macroID, "2", static_cast<uint32_t>(i), answer[i], host);
}

void poll_modbus(HostCall host) {
  uint8_t request[8] = {kSlave, 0x03, 0x00, 0x00, 0x00, 0x01, 0, 0};
  const uint16_t crc = CRC16(request, 6);
  request[6] = static_cast<uint8_t>(crc & 0xFF);
  request[7] = static_cast<uint8_t>(crc >> 8);
  _Outport(1, reinterpret_cast<MacroWord>(request), sizeof request, host);
  uint8_t answer[7] = {};
  int got = 0;
  while (got < 7) {
    const int n = _Inport(1, reinterpret_cast<MacroWord>(answer + got), 7 - got, kTimeoutMs, host);
    if (n <= 0) break;
    got += n;
  }
  uint16_t value = kNoValue;
  if (got == 7 && answer[0] == kSlave && answer[1] == 0x03 && answer[2] == 2 &&
      CRC16(answer, 5) == static_cast<uint16_t>(answer[5] | (answer[6] << 8))) {
    value = static_cast<uint16_t>((answer[3] << 8) | answer[4]);
  }
  _SetWord(macroID, "1", 2, static_cast<int16_t>(value), host);
}

void poll_can(HostCall host) {
  _SetCanParam(250000, 1);
  uint8_t data[8] = {};
  const uint8_t node = _CanDump(0x181, data, 0) > 0 ? data[0] : 0;
  _SetWord(macroID, "1", 3, node, host);
  const uint8_t ask[1] = {node};
  _CanSend(0x601, ask, 1, 0);
  uint8_t reply = 0;
  for (int tries = 0; tries < 50; ++tries) {
    if (_CanDump(0x581, data, 0) > 0) {
      reply = data[0];
      break;
    }
    _Delay(10, host);
  }
  _SetWord(macroID, "1", 4, reply, host);
  const uint8_t report[2] = {node, reply};
  _CanSend(0x281, report, 2, 0);
}

}  // namespace

extern "C" int _macro_main(HostCall host) {
  poll_tcp(host);
  poll_modbus(host);
  poll_can(host);
  return 0;
}
