// _ByteOrder, the EX transfers and the typed getters and setters built on them.
#include <string.h>

#include "macro_runtime/commands.h"
#include "macro_runtime/variable_access.h"
#include "src/request.h"

namespace macro_runtime {
namespace {

// Getter: read into a zeroed local, then convert it, whatever the read answered.
template <typename T>
T get_typed(const char* macro_id, const char* name, int32_t index, MacroDataType type,
            HostCall host) {
  T value;
  // The read's result is not looked at, so these zero bytes are what a refused read leaves to be
  // converted and returned.
  memset(&value, 0, sizeof value);
  // At 2 or 4 bytes the count is far below the chunk limit, so this is a single "GetMem" without a
  // "LoadRegInfo" before it.
  _GetMem(&value, macro_id, name, index, sizeof value, host);
  _ByteOrder(&value, macro_id, name, index, sizeof value, type, host);
  return value;
}

// Setter: convert a local copy, then write it even if the conversion failed.
template <typename T>
int set_typed(const char* macro_id, const char* name, int32_t index, T value, MacroDataType type,
              HostCall host) {
  // `value` is a by-value parameter, so the in-place conversion changes this copy and never the
  // caller's number.
  _ByteOrder(&value, macro_id, name, index, sizeof value, type, host);
  return _SetMem(&value, macro_id, name, index, sizeof value, host);
}

}  // namespace
}  // namespace macro_runtime

using macro_runtime::get_typed;
using macro_runtime::set_typed;

extern "C" {

int _ByteOrder(void* buffer, const char* macro_id, const char* name, int32_t index,
               uint32_t count, MacroDataType type, HostCall host) {
  ByteOrderParam record = {buffer, macro_id, name, index, count, type};
  return macro_runtime::send<macro_runtime::Command::BYTE_ORDER>(record, host);
}

int _GetMemEX(void* buffer, const char* macro_id, const char* name, int32_t index,
              uint32_t count, MacroDataType type, HostCall host) {
  const int read = _GetMem(buffer, macro_id, name, index, count, host);
  // A 0 or -4 goes back as it is and the buffer stays unconverted. After a failed chunked read it
  // may already hold the earlier chunks in the variable's own byte order.
  if (read != 1) return read;
  return _ByteOrder(buffer, macro_id, name, index, count, type, host);
}

int _SetMemEX(void* buffer, const char* macro_id, const char* name, int32_t index,
              uint32_t count, MacroDataType type, HostCall host) {
  // The conversion comes first because the variable must receive its own byte order. Any answer
  // other than 1 becomes 0 here, so -4 can only come from the write. As the caller's buffer is
  // converted in place, a second call with the same buffer converts it again.
  if (_ByteOrder(buffer, macro_id, name, index, count, type, host) != 1) return 0;
  return _SetMem(buffer, macro_id, name, index, count, host);
}

int _GetBit(const char* macro_id, const char* name, int32_t index, HostCall host) {
  uint8_t byte = 0;  // no conversion: a bit is one byte
  _GetMem(&byte, macro_id, name, index, 1, host);
  // Any non-zero byte counts as set: a stored 2 reads back as 1.
  return byte != 0 ? 1 : 0;
}

uint16_t _GetWord(const char* macro_id, const char* name, int32_t index, HostCall host) {
  return get_typed<uint16_t>(macro_id, name, index, MACRO_TYPE_WORD, host);
}

uint32_t _GetDWord(const char* macro_id, const char* name, int32_t index, HostCall host) {
  return get_typed<uint32_t>(macro_id, name, index, MACRO_TYPE_DWORD, host);
}

float _GetFloat(const char* macro_id, const char* name, int32_t index, HostCall host) {
  return get_typed<float>(macro_id, name, index, MACRO_TYPE_FLOAT, host);
}

int _SetBit(const char* macro_id, const char* name, int32_t index, int32_t value,
            HostCall host) {
  // Higher bits are lost: 256 is written as 0, which _GetBit then reports as 0, while -1 is
  // written as 255 and reads back as 1.
  const uint8_t byte = static_cast<uint8_t>(value);  // the low byte as it is: 2 stays 2
  return _SetMem(&byte, macro_id, name, index, 1, host);
}

int _SetWord(const char* macro_id, const char* name, int32_t index, int16_t value,
             HostCall host) {
  // Signed here although _GetWord returns uint16_t; the 16 bits are the same, so a written -1
  // (0xFFFF) reads back as 65535.
  return set_typed<int16_t>(macro_id, name, index, value, MACRO_TYPE_WORD, host);
}

int _SetDWord(const char* macro_id, const char* name, int32_t index, int32_t value,
              HostCall host) {
  // As with words, the sign is only a matter of type: -1 written here is 4294967295 from
  // _GetDWord.
  return set_typed<int32_t>(macro_id, name, index, value, MACRO_TYPE_DWORD, host);
}

int _SetFloat(const char* macro_id, const char* name, int32_t index, float value,
              HostCall host) {
  return set_typed<float>(macro_id, name, index, value, MACRO_TYPE_FLOAT, host);
}

}
