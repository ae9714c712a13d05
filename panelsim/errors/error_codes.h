#ifndef PANELSIM_ERRORS_ERROR_CODES_H
#define PANELSIM_ERRORS_ERROR_CODES_H

// Every code that panelsim writes into a plug-in's error word, with the explanation that messages
// print beside its name. The table in docs/panelsim.md (section "The codes") shows the same rows;
// the test ErrorCodes.TheDocsTableIsTheCodeTable holds it to them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace panelsim {

// X(name, value, explanation) for every code, in order: the enum, the names and the explanations
// are made from it. An explanation says the cause in the user's terms, in plain text (the docs'
// cell may set words of it as code).
// Ranges: core 1-19 (dispatcher, variables, chaining, canvas), database 20-29 and 70-79,
// sockets 30-39, text encoding 40-49, ports, delay and debug 50-59; 60-69 are kept for the CAN
// bus, the buzzer and the retentive registers, which make no request that can fail.
#define PANELSIM_ERROR_CODES(X) \
  /* Core: dispatcher, variables, chaining, canvas (1-19) */ \
  X(kUnsupportedCommand, 1, \
    "a command name that no service serves (names match exactly, case included)") \
  X(kUnknownMacro, 2, \
    "a macro ID that the project does not bind (variable owner, \"CallMacro\" target)") \
  X(kUnknownVariable, 3, \
    "a variable name that the macro does not bind") \
  X(kOutOfRange, 4, \
    "a transfer that would run past the variable, or starts below element 0") \
  X(kBadArgument, 5, \
    "an argument that the command does not take: a null address or record, a bad type code or byte count, a negative count, a kind, mode, option or position outside its range") \
  X(kCallDepth, 6, \
    "\"CallMacro\" nested 16 deep already") \
  X(kBadCanvas, 7, \
    "a handle that names no live canvas") \
  X(kCanvasSize, 8, \
    "canvas width or height outside 1..4096") \
  X(kCanvasLimit, 9, \
    "16 canvases alive at once already") \
  X(kArcRange, 10, \
    "arc radius outside 0..4095, or an arc (or pie) longer than 360 degrees") \
  X(kFrameWrite, 11, \
    "\"Render\" could not write the PNG frame (the console says why)") \
  X(kServiceFault, 12, \
    "the simulator failed while serving the request (the console says why)") \
  X(kTooManyPoints, 13, \
    "\"DrawLine\" or \"DrawPolygon\" with more than 8192 points (what the library's point buffers hold)") \
  \
  /* Database (20-29) */ \
  X(kSqlOpenFailed, 20, \
    "the database file cannot be opened or created") \
  X(kSqlBadText, 21, \
    "the text does not compile (syntax, unknown table or column) or holds no statement") \
  X(kSqlConstraint, 22, \
    "a UNIQUE, NOT NULL, CHECK, PRIMARY KEY or foreign-key constraint failed") \
  X(kSqlBusy, 23, \
    "the file stayed locked by another connection or program for 2 s") \
  X(kSqlFailed, 24, \
    "any other failure while running (I/O, read-only file, disk full, overflow, ...)") \
  X(kSqlBadHandle, 25, \
    "\"SqlFree\" of a handle that names no live result table") \
  X(kSqlParameters, 26, \
    "the parameter array does not match the placeholders") \
  X(kSqlOneStatement, 27, \
    "\"SqlCmdEx\", \"SqlSelect\" or \"SqlSelectEx\" with more than one statement; a transaction statement (BEGIN, COMMIT, END, ROLLBACK, SAVEPOINT, RELEASE) in a \"SqlCmd\" text of several statements") \
  X(kSqlTableLimit, 28, \
    "1024 result tables are alive already") \
  X(kSqlTimeLimit, 29, \
    "the request's SQL ran longer than [database] max_time_ms (default 5 s), or the run is being stopped") \
  \
  /* Sockets (30-39) */ \
  X(kSocketBadHandle, 30, \
    "a handle that names no open socket") \
  X(kSocketBadAddress, 31, \
    "host text that is no address or name (or longer than 255 bytes), a port outside 0..65535, connecting to port 0") \
  X(kSocketNotAllowed, 32, \
    "listening on an address that the project file does not allow") \
  X(kSocketRefused, 33, \
    "the peer refused the connection or cannot be reached") \
  X(kSocketTimeout, 34, \
    "nothing happened within the timeout") \
  X(kSocketReset, 35, \
    "the peer reset the connection or has gone") \
  X(kSocketLimit, 36, \
    "max_open sockets are open already") \
  X(kSocketWrongKind, 37, \
    "accepting on a connection, sending or receiving on a listener") \
  X(kSocketInUse, 38, \
    "the address and port are taken by another socket") \
  X(kSocketSystem, 39, \
    "any other failure of the system's socket calls") \
  \
  /* Text encoding (40-49) */ \
  X(kTextInvalid, 40, \
    "the source holds a sequence invalid in its encoding: a malformed, overlong or cut-short UTF-8 sequence, an encoded or lone surrogate, a malformed or cut-short GB18030 sequence") \
  X(kTextTooSmall, 41, \
    "the buffer cannot hold the converted text and its terminator") \
  X(kTextNoConverter, 42, \
    "the system's iconv does not offer the conversion") \
  \
  /* Ports, delay, debug (50-59) */ \
  X(kPortUnknown, 50, \
    "a port number that the project file does not map") \
  X(kPortUnavailable, 51, \
    "the port's device could not be opened or has failed") \
  X(kPortBadSetting, 52, \
    "a \"SetComParam\" value that is not offered, or a rate the device refused") \
  X(kPortTimeout, 53, \
    "nothing arrived, or not everything could be written, within the timeout") \
  X(kDelayBadValue, 54, \
    "a negative delay") \
  \
  /* Database, continued (70-79) */ \
  X(kSqlResultSize, 70, \
    "the live result tables would hold more than [database] max_result_bytes (default 64 MiB)") \
  \
  /* Modbus devices (80-99): 91-96 are 90 + the device's exception code */ \
  X(kModbusNoConnection, 80, \
    "the area's Modbus device cannot be reached within its timeout_ms, or the connection was lost and could not be opened again") \
  X(kModbusTimeout, 81, \
    "the device's answer was not whole within its timeout_ms of the request's start") \
  X(kModbusBadAnswer, 82, \
    "the device's answer is malformed: checksum, tcp header (transaction id, protocol id, length), function code, byte count, the echo of a write, or data") \
  X(kModbusWrongAnswerer, 83, \
    "the answer came from another unit than the request's, on tcp or rtu") \
  X(kModbusReadOnly, 84, \
    "\"SetMem\" on an area of input registers or discrete inputs; nothing is sent") \
  X(kModbusIllegalFunction, 91, \
    "the device answered exception 1: it does not serve the function") \
  X(kModbusIllegalAddress, 92, \
    "exception 2: an address of the request is none of the device's") \
  X(kModbusIllegalValue, 93, \
    "exception 3: a value of the request is not one the device takes") \
  X(kModbusDeviceFailure, 94, \
    "exception 4: the device failed while serving the request") \
  X(kModbusAcknowledge, 95, \
    "exception 5: the device accepted a request that takes long; nothing was transferred") \
  X(kModbusDeviceBusy, 96, \
    "exception 6: the device is busy with a long request") \
  X(kModbusOtherException, 97, \
    "exception 7, 8, 9 or a code above 11, or an exception answer that cannot be read") \
  X(kModbusGatewayPath, 98, \
    "exception 10: the gateway has no path to the unit") \
  X(kModbusGatewayTarget, 99, \
    "exception 11: the unit behind the gateway did not answer")

enum ErrorCode : int32_t {
  kOk = 0,
#define PANELSIM_ERROR_CODE_ENUMERATOR(name, value, explanation) name = value,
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
// The code's explanation ("the device's answer was not whole within its timeout_ms of the
// request's start"); nullptr for kOk and for a value that is no code of the table.
const char* error_code_explanation(int32_t code);
// The code for a message: "code 81 kModbusTimeout: the device's answer was not whole ...", or
// "code 77" for a value that is no code of the table.
std::string error_code_text(int32_t code);

}  // namespace panelsim

#endif
