/*
 * Stores a handler in its command's slot, and throws rather than replace one already there.
 */
#include "panelsim/dispatch/command_table.h"

#include <stdexcept>
#include <string>

namespace panelsim {

void CommandTable::add(int index, const Handler& handler) {
  if (!handlers_[index].empty()) {
    throw std::logic_error(std::string("two services register \"") + command_name(index) + "\"");
  }
  handlers_[index] = handler;
}

}  // namespace panelsim
