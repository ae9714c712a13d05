#ifndef MACRO_RUNTIME_DEVICE_TYPES_H
#define MACRO_RUNTIME_DEVICE_TYPES_H

#include <stddef.h>
#include <stdint.h>

#include "export.h"

MACRO_EXTERN_C_BEGIN

// Values of CanDumpRecord.flag.
#define MACRO_CAN_FLAG_NEW 1
#define MACRO_CAN_FLAG_TAKEN 0

// One record of a CAN exchange file, written by the receiver and marked taken by _CanDump.
// Standard frames: record of identifier n at byte 16 * n. Extended frames: searched by `id`.
typedef struct CanDumpRecord {
  uint16_t flag;    // MACRO_CAN_FLAG_NEW: not taken yet; anything else: nothing new
  uint16_t length;  // valid data bytes
  uint32_t id;
  uint8_t data[8];
} CanDumpRecord;

// Request number of the misc device's buzzer request: the driver's own constant, used as a plain
// number (it is not an _IOW encoding of the 8-byte request).
#define MACRO_BEEP_REQUEST 0x40010u

// The buzzer request that _BeepOut hands to the misc device.
typedef struct BeepRequest {
  uint32_t level;     // 0 to 100
  uint32_t duration;  // 20 to 5000
} BeepRequest;

MACRO_STATIC_ASSERT(sizeof(CanDumpRecord) == 16, "exchange records are 16 bytes");
MACRO_STATIC_ASSERT(offsetof(CanDumpRecord, length) == 2, "length at offset 2");
MACRO_STATIC_ASSERT(offsetof(CanDumpRecord, id) == 4, "id at offset 4");
MACRO_STATIC_ASSERT(offsetof(CanDumpRecord, data) == 8, "data at offset 8");
MACRO_STATIC_ASSERT(sizeof(BeepRequest) == 8, "buzzer request is two words");

MACRO_EXTERN_C_END

#endif
