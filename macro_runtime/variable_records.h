#ifndef MACRO_RUNTIME_VARIABLE_RECORDS_H
#define MACRO_RUNTIME_VARIABLE_RECORDS_H

// Records of the variable commands "GetMem", "SetMem", "LoadRegInfo" and "ByteOrder".

#include "limits.h"
#include "record_layout.h"

MACRO_EXTERN_C_BEGIN

// Data type codes of "ByteOrder".
typedef int32_t MacroDataType;
#define MACRO_TYPE_WORD 1
#define MACRO_TYPE_DWORD 2
#define MACRO_TYPE_FLOAT 3

// "GetMem" and "SetMem": copy `count` bytes between `buffer` and the variable, from element `index`.
typedef struct MemParam {
  // The caller's `count` bytes, valid until the request returns: "GetMem" writes, "SetMem" reads.
  void* buffer;
  // The owner's macro ID string, the caller's, read during the request only.
  const char* macro_id;
  // The variable's name string, the caller's, read during the request only.
  const char* name;
  int32_t index;   // first element, in the variable's element size
  uint32_t count;  // bytes, MACRO_MAX_TRANSFER_CHUNK at most
} MemParam;

// Register information block, zeroed by the caller and filled by "LoadRegInfo".
typedef struct RegInfo {
  int32_t element_size;   // bytes per element: the only word the library reads
  int32_t element_count;  // elements in the variable
  int32_t reserved[MACRO_REG_INFO_WORDS - 2];
} RegInfo;

// "LoadRegInfo": the caller zeroes the whole record before setting the first three fields.
typedef struct LoadRegInfoParam {
  // The caller's block, valid until the request returns; the runtime fills it.
  RegInfo* block;
  // The owner's macro ID string, the caller's, read during the request only.
  const char* macro_id;
  // The variable's name string, the caller's, read during the request only.
  const char* name;
  uint32_t reserved[5];
} LoadRegInfoParam;

// "ByteOrder": reorders `buffer` in place between the variable's order and the native order.
typedef struct ByteOrderParam {
  // The caller's `count` bytes, valid until the request returns; reordered in place.
  void* buffer;
  // The owner's macro ID string, the caller's, read during the request only.
  const char* macro_id;
  // The variable's name string, the caller's, read during the request only.
  const char* name;
  int32_t index;
  uint32_t count;
  MacroDataType type;  // MACRO_TYPE_WORD, MACRO_TYPE_DWORD or MACRO_TYPE_FLOAT
} ByteOrderParam;

MACRO_EXTERN_C_END

MACRO_PANEL_SIZE(MemParam, 20);
MACRO_PANEL_OFFSET(MemParam, buffer, 0);
MACRO_PANEL_OFFSET(MemParam, macro_id, 4);
MACRO_PANEL_OFFSET(MemParam, name, 8);
MACRO_PANEL_OFFSET(MemParam, index, 12);
MACRO_PANEL_OFFSET(MemParam, count, 16);
MACRO_STATIC_ASSERT(sizeof(RegInfo) == MACRO_REG_INFO_WORDS * 4, "RegInfo is 8 words");
MACRO_PANEL_SIZE(LoadRegInfoParam, 32);
MACRO_PANEL_OFFSET(LoadRegInfoParam, block, 0);
MACRO_PANEL_OFFSET(LoadRegInfoParam, macro_id, 4);
MACRO_PANEL_OFFSET(LoadRegInfoParam, name, 8);
MACRO_PANEL_OFFSET(LoadRegInfoParam, reserved, 12);
MACRO_PANEL_SIZE(ByteOrderParam, 24);
MACRO_PANEL_OFFSET(ByteOrderParam, index, 12);
MACRO_PANEL_OFFSET(ByteOrderParam, count, 16);
MACRO_PANEL_OFFSET(ByteOrderParam, type, 20);

#endif
