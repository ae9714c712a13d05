#ifndef MACRO_RUNTIME_DEVICE_H
#define MACRO_RUNTIME_DEVICE_H

// Functions that work without the runtime: the CAN bus through the panel's CAN tools and exchange
// files, the buzzer through the misc device, and two pure helpers. None takes a HostCall or
// touches g_Errno.

#include "device_types.h"
#include "export.h"

MACRO_EXTERN_C_BEGIN

// Configures can0 at `bitrate` and starts it and the receiver (enable non-zero), or takes it down
// (enable 0). Exit statuses are ignored. Returns 0.
MACRO_EXPORT MACRO_WRITES int _SetCanParam(int32_t bitrate, int32_t enable);
// Sends one frame through the CAN sender, printing the head of its command line. Reads and
// sends at most MACRO_CAN_MAX_SEND_BYTES (25) data bytes; bytes past the 25th are ignored (a
// CAN frame carries at most 8). Returns 0.
MACRO_EXPORT MACRO_WRITES int _CanSend(uint32_t id, const uint8_t* data, uint32_t count, int32_t extended);
// Takes the untaken frame of `id` into the caller's 8-byte `data` and marks it taken. Returns its
// length, or 0 when there is nothing new (the buffer is then untouched). Creates a missing
// exchange file empty; never truncates one.
MACRO_EXPORT int _CanDump(uint32_t id, uint8_t* data, int32_t extended);

// Sounds the buzzer. Returns 1 when the request was sent, 0 when an argument is out of range,
// -1 when the misc device cannot be opened.
MACRO_EXPORT MACRO_WRITES int _BeepOut(uint32_t level, uint32_t duration);

// CRC-16/MODBUS of `length` bytes (0xFFFF for none).
MACRO_EXPORT uint16_t CRC16(const uint8_t* bytes, uint32_t length);
// Writes two upper-case hex digits of `byte` to out[0] and out[1]; no terminator.
MACRO_EXPORT void Uint8_to_HexString(uint8_t byte, char* out);

MACRO_EXTERN_C_END

#endif
