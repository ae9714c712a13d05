/*
 * Registers handlers, one per command, and refuses a bad registration with an exception. All
 * checks come before the slot is written, so a refused call leaves the table as it was.
 */
#include "panelsim/core/command_table.h"

#include <stdexcept>
#include <string>

namespace panelsim {

void CommandTable::add(const char* command, Handler handler) {
  const int index = command_index(command);
  // Also catches a null command, so the later messages can append the name and the index fits the
  // array.
  if (index < 0) {
    throw std::logic_error(std::string("a service registers \"") + (command ? command : "(null)") +
                           "\", which is no command");
  }
  if (!handlers_[index].empty()) {
    throw std::logic_error(std::string("two services register \"") + command + "\"");
  }
  if (handler.empty()) {
    throw std::logic_error(std::string("a service registers \"") + command + "\" without a handler");
  }
  // A negative index_ means the handler is not yet tied to a command.
  if (handler.index_ >= 0 && handler.index_ != index) {
    throw std::logic_error(std::string("a handler made for \"") + command_name(handler.index_) +
                           "\" is registered for \"" + command + "\"");
  }
  handlers_[index] = handler;
  handlers_[index].index_ = index;  // a handler of a function learns its command here
}

}  // namespace panelsim
