#ifndef MACRO_RUNTIME_VARIABLE_ACCESS_H
#define MACRO_RUNTIME_VARIABLE_ACCESS_H

// Reading and writing macro variables. A variable is addressed by its owner's macro ID, its name
// and a signed element index (in the variable's element size). Buffers are the caller's.

#include "host_call.h"
#include "variable_records.h"

MACRO_EXTERN_C_BEGIN

// Copies `count` bytes of the variable into `buffer`. Up to 64000 bytes go in one "GetMem";
// more go in chunks of 64000 after one "LoadRegInfo", chunk k at element index + 64000k / size.
// Returns 1 on success, -4 when the runtime failed with code 4, 0 on any other failure.
// A transfer above 64000 bytes whose element size is not positive sends no data request and
// returns 0. Counts of 2^31 and more are chunked like any other; a chunk whose element index
// would leave the signed 32-bit range is not sent and the transfer returns 0.
MACRO_EXPORT int _GetMem(void* buffer, const char* macro_id, const char* name, int32_t index,
                         uint32_t count, HostCall host);
// The same with "SetMem": writes `buffer` into the variable. Chunks already written stay written.
MACRO_EXPORT MACRO_WRITES int _SetMem(const void* buffer, const char* macro_id, const char* name,
                                      int32_t index, uint32_t count, HostCall host);

// Reorders `buffer` in place between the variable's byte order for `type` and the native order.
// Returns the runtime's answer: 1 on success.
MACRO_EXPORT int _ByteOrder(void* buffer, const char* macro_id, const char* name, int32_t index,
                            uint32_t count, MacroDataType type, HostCall host);
// _GetMem, then one _ByteOrder over the whole count. Returns _GetMem's result when it is not 1,
// else the answer to "ByteOrder".
MACRO_EXPORT int _GetMemEX(void* buffer, const char* macro_id, const char* name, int32_t index,
                           uint32_t count, MacroDataType type, HostCall host);
// _ByteOrder on the caller's buffer (which stays converted), then _SetMem. Returns 0 without
// writing when the conversion does not answer 1, else _SetMem's result.
MACRO_EXPORT MACRO_WRITES int _SetMemEX(void* buffer, const char* macro_id, const char* name, int32_t index,
                                        uint32_t count, MacroDataType type, HostCall host);

// Typed getters: read, then convert (the conversion is asked for even when the read failed).
// They report no failure: a refused read yields 0; GetError tells the runtime's code.
// _GetBit reads one byte and returns 1 when it is non-zero; it asks for no conversion.
MACRO_EXPORT int _GetBit(const char* macro_id, const char* name, int32_t index, HostCall host);
MACRO_EXPORT uint16_t _GetWord(const char* macro_id, const char* name, int32_t index,
                               HostCall host);
MACRO_EXPORT uint32_t _GetDWord(const char* macro_id, const char* name, int32_t index,
                                HostCall host);
MACRO_EXPORT float _GetFloat(const char* macro_id, const char* name, int32_t index, HostCall host);

// Typed setters: convert a local copy, then write it even if the conversion failed.
// Return _SetMem's result: 1, 0 or -4. _SetBit writes the value's low byte as it is.
MACRO_EXPORT MACRO_WRITES int _SetBit(const char* macro_id, const char* name, int32_t index, int32_t value,
                                      HostCall host);
MACRO_EXPORT MACRO_WRITES int _SetWord(const char* macro_id, const char* name, int32_t index, int16_t value,
                                       HostCall host);
MACRO_EXPORT MACRO_WRITES int _SetDWord(const char* macro_id, const char* name, int32_t index, int32_t value,
                                        HostCall host);
MACRO_EXPORT MACRO_WRITES int _SetFloat(const char* macro_id, const char* name, int32_t index, float value,
                                        HostCall host);

MACRO_EXTERN_C_END

#endif
