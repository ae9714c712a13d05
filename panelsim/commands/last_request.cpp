/*
 * Proves at compile time that each command's record fits LastRequest's buffer, and gives a
 * record's size, 0 for an index outside the table.
 */
#include "panelsim/commands/last_request.h"

#include "panelsim/commands/command_catalog.h"

namespace panelsim {

static_assert([] {
  for (const CommandInfo& command : kCommands) {
    if (command.record_size > kMaxRecordBytes) return false;
  }
  return true;
}(), "every record fits the copy that the dispatcher keeps");

size_t request_record_bytes(int index) {
  if (index < 0 || index >= kCommandCount) return 0;
  return kCommands[index].record_size;
}

}  // namespace panelsim
