#ifndef MACRO_RUNTIME_LIMITS_H
#define MACRO_RUNTIME_LIMITS_H

// Capacities and fixed sizes used by the library and the runtime.

// Largest byte count that one "GetMem" or "SetMem" request carries.
#define MACRO_MAX_TRANSFER_CHUNK 64000u

// Points that _DrawCycle and _DrawArc can take from one "LoadArcPt" answer.
#define MACRO_ARC_POINT_CAPACITY 8192

// Bytes of the system-information block that "LoadSysInfo" fills.
#define MACRO_SYS_INFO_SIZE 64

// Words of the register information block that "LoadRegInfo" fills.
#define MACRO_REG_INFO_WORDS 8

// Command-line buffer of _SetCanParam and _CanSend, and the hex-text buffer of _CanSend.
#define MACRO_CAN_COMMAND_CAPACITY 100
#define MACRO_CAN_HEX_CAPACITY 50
#define MACRO_CAN_MAX_SEND_BYTES (MACRO_CAN_HEX_CAPACITY / 2)

#endif
