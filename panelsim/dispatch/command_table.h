#ifndef PANELSIM_COMMAND_TABLE_H
#define PANELSIM_COMMAND_TABLE_H

// The dispatcher's table of handlers, one slot per command of command_catalog.h. Every service
// registers its commands here before the first macro runs.

#include "panelsim/commands/command_catalog.h"
#include "panelsim/dispatch/handler.h"

namespace panelsim {

class CommandTable {
 public:
  // Serves command `index` with the member function `member` of `owner`:
  //   table.add<kDelay, &DelayService::delay>(this);
  // Throws std::logic_error when the command already has a handler.
  template <int index, auto member, typename Owner>
  void add(Owner* owner) {
    add(index, Handler::of<index, member>(owner));
  }

  // The handler of command `index`; empty when nobody serves the command.
  const Handler& handler(int index) const { return handlers_[index]; }

 private:
  void add(int index, const Handler& handler);

  Handler handlers_[kCommandCount];
};

}  // namespace panelsim

// A handler is an entry into the dispatcher's route: where handlers are made, the route is known.
#include "panelsim/dispatch/dispatcher.h"

#endif
