// _GetMem and _SetMem: one request up to 64000 bytes, chunks of 64000 above that.
#include <string.h>

#include "macro_runtime/commands.h"
#include "macro_runtime/variable_access.h"
#include "src/request.h"

namespace macro_runtime {
namespace {

// The runtime's code for a request that ran past the variable.
constexpr int32_t kOutOfRangeCode = 4;
constexpr int kOutOfRange = -4;

int failure_result() { return g_Errno == kOutOfRangeCode ? kOutOfRange : 0; }

// `command` is "GetMem" or "SetMem", which take one record.
static_assert(takes<Command::GET_MEM, MemParam> && takes<Command::SET_MEM, MemParam>,
              "GetMem and SetMem take MemParam");
int send_data(const char* command, void* buffer, const char* macro_id, const char* name,
              int32_t index, uint32_t count, HostCall host) {
  MemParam record = {buffer, macro_id, name, index, count};
  return send(command, record, host) != 0 ? 1 : failure_result();
}

int32_t element_size_of(const char* macro_id, const char* name, HostCall host) {
  RegInfo block;
  memset(&block, 0, sizeof block);
  LoadRegInfoParam record;
  memset(&record, 0, sizeof record);
  record.block = &block;
  record.macro_id = macro_id;
  record.name = name;
  send<Command::LOAD_REG_INFO>(record, host);  // the answer is not examined: the block decides
  return block.element_size;
}

int transfer(const char* command, void* buffer, const char* macro_id, const char* name,
             int32_t index, uint32_t count, HostCall host) {
  if (count <= MACRO_MAX_TRANSFER_CHUNK) {
    return send_data(command, buffer, macro_id, name, index, count, host);
  }
  const int32_t size = element_size_of(macro_id, name, host);
  if (size <= 0) return 0;  // no chunk index can be computed

  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  for (uint32_t offset = 0; offset < count;) {
    uint32_t chunk = count - offset;
    if (chunk > MACRO_MAX_TRANSFER_CHUNK) chunk = MACRO_MAX_TRANSFER_CHUNK;
    // 64-bit so that counts of 2^31 and more neither overflow nor wrap to another element.
    const int64_t element = int64_t{index} + int64_t{offset} / size;
    if (element > INT32_MAX) return 0;
    const int result = send_data(command, bytes + offset, macro_id, name,
                                 static_cast<int32_t>(element), chunk, host);
    if (result != 1) return result;
    offset += chunk;
  }
  return 1;
}

}  // namespace
}  // namespace macro_runtime

extern "C" {

int _GetMem(void* buffer, const char* macro_id, const char* name, int32_t index, uint32_t count,
            HostCall host) {
  return macro_runtime::transfer(macro_runtime::CommandRow<macro_runtime::Command::GET_MEM>::name, buffer, macro_id, name, index, count, host);
}

int _SetMem(const void* buffer, const char* macro_id, const char* name, int32_t index,
            uint32_t count, HostCall host) {
  // The record's buffer word is shared by both directions; "SetMem" only reads through it.
  return macro_runtime::transfer(macro_runtime::CommandRow<macro_runtime::Command::SET_MEM>::name, const_cast<void*>(buffer), macro_id, name,
                                 index, count, host);
}

}
