#include "panelsim/core/command_table.h"

#include <stdexcept>
#include <string>

namespace panelsim {

void CommandTable::add(const char* command, Handler handler) {
  const int index = command_index(command);
  if (index < 0) {
    throw std::logic_error(std::string("a service registers \"") + (command ? command : "(null)") +
                           "\", which is no command");
  }
  if (handlers_[index].function != nullptr) {
    throw std::logic_error(std::string("two services register \"") + command + "\"");
  }
  if (handler.function == nullptr) {
    throw std::logic_error(std::string("a service registers \"") + command + "\" without a handler");
  }
  handlers_[index] = handler;
}

}  // namespace panelsim
