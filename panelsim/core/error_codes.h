#ifndef PANELSIM_ERROR_CODES_H
#define PANELSIM_ERROR_CODES_H

// Every code that panelsim writes into a plug-in's error word. The table in docs/panelsim.md
// (section "Error codes") lists the same codes with their causes; keep both in step.

#include <cstdint>

namespace panelsim {

enum ErrorCode : int32_t {
  kOk = 0,

  // ---- Core: dispatcher, variables, chaining, canvas (1-19) ----
  kUnsupportedCommand = 1,  // no service for the command
  kUnknownMacro = 2,        // a macro ID that the project does not bind
  kUnknownVariable = 3,     // a variable name that the macro does not bind
  kOutOfRange = 4,          // a transfer that would run past the variable (the library's -4)
  kBadArgument = 5,         // null address, bad data type code, negative count, ...
  kCallDepth = 6,           // "CallMacro" nested deeper than the limit
  kBadCanvas = 7,           // a handle that names no live canvas
  kCanvasSize = 8,          // width or height outside 1..4096
  kCanvasLimit = 9,         // too many canvases alive at once
  kArcRange = 10,           // arc radius outside 0..4095 or an arc longer than a full circle
  kFrameWrite = 11,         // "Render" could not write the PNG frame
  kServiceFault = 12,       // the simulator failed while serving the request (see the console)

  // ---- Database (20-29) ----
  kSqlOpenFailed = 20,      // the database file could not be opened or created
  kSqlBadText = 21,         // SQL text that does not compile: syntax, unknown table or column
  kSqlConstraint = 22,      // a constraint failed: UNIQUE, NOT NULL, CHECK, foreign key
  kSqlBusy = 23,            // the database stayed locked by another connection or program
  kSqlFailed = 24,          // any other failure while running the statement (I/O, read-only, ...)
  kSqlBadHandle = 25,       // a handle that names no live result table
  kSqlParameters = 26,      // bound parameters that do not match the statement's placeholders
  kSqlOneStatement = 27,    // more than one statement where only one is allowed (a transaction
                            // statement is always alone)
  kSqlTableLimit = 28,      // too many result tables alive at once
  kSqlTimeLimit = 29,       // the statements ran past the time limit, or the run is being stopped

  // ---- Sockets (30-39) ----
  kSocketBadHandle = 30,    // a handle that names no open socket
  kSocketBadAddress = 31,   // host text that is no address or name, or a port outside 0..65535
  kSocketNotAllowed = 32,   // listening on an address that the project file does not allow
  kSocketRefused = 33,      // the peer refused or cannot be reached
  kSocketTimeout = 34,      // nothing happened within the timeout
  kSocketReset = 35,        // the peer reset the connection or has gone
  kSocketLimit = 36,        // too many sockets open at once
  kSocketWrongKind = 37,    // accept on a connection, or send/receive on a listener
  kSocketInUse = 38,        // the address and port are taken by another socket
  kSocketSystem = 39,       // any other failure of the system's socket calls

  // ---- Text encoding (40-49) ----
  kTextInvalid = 40,        // the source holds a sequence that is not valid in its encoding
  kTextTooSmall = 41,       // the destination cannot hold the converted text and its terminator
  kTextNoConverter = 42,    // the system's iconv offers no converter for the encodings

  // ---- Ports, delay, debug (50-59) ----
  kPortUnknown = 50,        // a port number that the project file does not map
  kPortUnavailable = 51,    // the port's device could not be opened or has failed
  kPortBadSetting = 52,     // a baud rate, data bits, parity, stop bits or flow value not offered
  kPortTimeout = 53,        // nothing arrived, or nothing could be written, within the timeout
  kDelayBadValue = 54,      // a negative delay

  // ---- CAN, buzzer, retentive registers (60-69) ----

  // ---- Database, continued (70-79) ----
  kSqlResultSize = 70,      // the live result tables would hold more than the bytes allowed
};

}  // namespace panelsim

#endif
