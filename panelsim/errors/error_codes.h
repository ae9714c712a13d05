#ifndef PANELSIM_ERROR_CODES_H
#define PANELSIM_ERROR_CODES_H

// Every code that panelsim writes into a plug-in's error word. The table in docs/panelsim.md
// (section "Error codes") lists the same codes with their causes; keep both in step (the test
// ErrorCodes.TheDocsTableNamesEveryCode compares them).

#include <cstdint>
#include <string_view>
#include <vector>

namespace panelsim {

// X(name, value) for every code, in order: the enum and error_code_name() are made from it.
// Ranges: core 1-19 (dispatcher, variables, chaining, canvas), database 20-29 and 70-79,
// sockets 30-39, text encoding 40-49, ports, delay and debug 50-59; 60-69 are kept for the CAN
// bus, the buzzer and the retentive registers, which make no request that can fail.
#define PANELSIM_ERROR_CODES(X) \
  /* Core: dispatcher, variables, chaining, canvas (1-19) */ \
  X(kUnsupportedCommand, 1)  /* no service for the command */ \
  X(kUnknownMacro, 2)        /* a macro ID that the project does not bind */ \
  X(kUnknownVariable, 3)     /* a variable name that the macro does not bind */ \
  X(kOutOfRange, 4)          /* a transfer that would run past the variable (the library's -4) */ \
  X(kBadArgument, 5)         /* null address, bad data type code, negative count, ... */ \
  X(kCallDepth, 6)           /* "CallMacro" nested deeper than the limit */ \
  X(kBadCanvas, 7)           /* a handle that names no live canvas */ \
  X(kCanvasSize, 8)          /* width or height outside 1..4096 */ \
  X(kCanvasLimit, 9)         /* too many canvases alive at once */ \
  X(kArcRange, 10)           /* arc radius outside 0..4095 or an arc longer than a full circle */ \
  X(kFrameWrite, 11)         /* "Render" could not write the PNG frame */ \
  X(kServiceFault, 12)       /* the simulator failed while serving (see the console) */ \
  X(kTooManyPoints, 13)      /* a line or polygon of more points than a macro's buffer holds */ \
  \
  /* Database (20-29) */ \
  X(kSqlOpenFailed, 20)      /* the database file could not be opened or created */ \
  X(kSqlBadText, 21)         /* SQL text that does not compile: syntax, unknown table or column */ \
  X(kSqlConstraint, 22)      /* a constraint failed: UNIQUE, NOT NULL, CHECK, foreign key */ \
  X(kSqlBusy, 23)            /* the database stayed locked by another connection or program */ \
  X(kSqlFailed, 24)          /* any other failure while running (I/O, read-only, ...) */ \
  X(kSqlBadHandle, 25)       /* a handle that names no live result table */ \
  X(kSqlParameters, 26)      /* bound parameters that do not match the statement's placeholders */ \
  X(kSqlOneStatement, 27)    /* several statements where one is allowed; BEGIN etc. alone */ \
  X(kSqlTableLimit, 28)      /* too many result tables alive at once */ \
  X(kSqlTimeLimit, 29)       /* ran past the time limit, or the run is being stopped */ \
  \
  /* Sockets (30-39) */ \
  X(kSocketBadHandle, 30)    /* a handle that names no open socket */ \
  X(kSocketBadAddress, 31)   /* host text that is no address or name, port not 0..65535 */ \
  X(kSocketNotAllowed, 32)   /* listening on an address that the project file does not allow */ \
  X(kSocketRefused, 33)      /* the peer refused or cannot be reached */ \
  X(kSocketTimeout, 34)      /* nothing happened within the timeout */ \
  X(kSocketReset, 35)        /* the peer reset the connection or has gone */ \
  X(kSocketLimit, 36)        /* too many sockets open at once */ \
  X(kSocketWrongKind, 37)    /* accept on a connection, or send/receive on a listener */ \
  X(kSocketInUse, 38)        /* the address and port are taken by another socket */ \
  X(kSocketSystem, 39)       /* any other failure of the system's socket calls */ \
  \
  /* Text encoding (40-49) */ \
  X(kTextInvalid, 40)        /* the source holds a sequence that is not valid in its encoding */ \
  X(kTextTooSmall, 41)       /* the destination cannot hold the text and its terminator */ \
  X(kTextNoConverter, 42)    /* the system's iconv offers no converter for the encodings */ \
  \
  /* Ports, delay, debug (50-59) */ \
  X(kPortUnknown, 50)        /* a port number that the project file does not map */ \
  X(kPortUnavailable, 51)    /* the port's device could not be opened or has failed */ \
  X(kPortBadSetting, 52)     /* a rate, data bits, parity, stop bits or flow not offered */ \
  X(kPortTimeout, 53)        /* nothing arrived, or could be written, within the timeout */ \
  X(kDelayBadValue, 54)      /* a negative delay */ \
  \
  /* Database, continued (70-79) */ \
  X(kSqlResultSize, 70)      /* the live result tables would hold more than the bytes allowed */ \
  \
  /* Modbus devices (80-99): 91-96 are 90 + the device's exception code */ \
  X(kModbusNoConnection, 80) /* the device cannot be reached, or the connection was lost */ \
  X(kModbusTimeout, 81)      /* the answer was not whole within timeout_ms of the request's start */ \
  X(kModbusBadAnswer, 82)    /* the answer is malformed: checksum, tcp header, function, count or data */ \
  X(kModbusWrongAnswerer, 83) /* the answer is from another unit than the request's (tcp or rtu) */ \
  X(kModbusReadOnly, 84)     /* a write to an input-register or discrete-input area */ \
  X(kModbusIllegalFunction, 91)  /* exception 1: the device does not serve the function */ \
  X(kModbusIllegalAddress, 92)   /* exception 2: an address the device does not have */ \
  X(kModbusIllegalValue, 93)     /* exception 3: a value the device does not take */ \
  X(kModbusDeviceFailure, 94)    /* exception 4: the device failed while serving the request */ \
  X(kModbusAcknowledge, 95)      /* exception 5: accepted, but it takes long; nothing was read */ \
  X(kModbusDeviceBusy, 96)       /* exception 6: the device is busy with a long request */ \
  X(kModbusOtherException, 97)   /* exception 7, 8, 9 or above 11, or an unreadable exception answer */ \
  X(kModbusGatewayPath, 98)      /* exception 10: the gateway has no path to the unit */ \
  X(kModbusGatewayTarget, 99)    /* exception 11: the unit behind the gateway did not answer */

enum ErrorCode : int32_t {
  kOk = 0,
#define PANELSIM_ERROR_CODE_ENUMERATOR(name, value) name = value,
  PANELSIM_ERROR_CODES(PANELSIM_ERROR_CODE_ENUMERATOR)
#undef PANELSIM_ERROR_CODE_ENUMERATOR
};

// The code's name as the table gives it ("kUnknownVariable"); nullptr for a value that is no
// code of the table (an injected fault may carry any value).
const char* error_code_name(int32_t code);
// The code that the table names `name`; 0 (kOk) for a name that is none of them.
int32_t error_code_by_name(const char* name);
// Every name of the table, in order (kOk not included).
const std::vector<std::string_view>& error_code_names();

}  // namespace panelsim

#endif
