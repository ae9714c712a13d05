#ifndef PANELSIM_COMMAND_TABLE_H
#define PANELSIM_COMMAND_TABLE_H

// The dispatcher's table of handlers, one slot per command of command_catalog.h. Every service
// registers its commands here before the first macro runs.

#include <cstdint>

#include "panelsim/core/command_catalog.h"

namespace panelsim {

// One request as a handler sees it. Everything it points to belongs to the calling plug-in and
// is valid only while the handler runs.
struct Request {
  const char* command;   // one of the names of macro_runtime/commands.h
  void* params;          // the command's record, never null (the dispatcher refuses a null one)
  int32_t* err;          // where a failing handler stores its code of error_codes.h; the
                         // dispatcher passes it on to the plug-in's error word
  const char* macro_id;  // the macro whose code sent the request
};

// Serves one request and returns the HostCall answer; on failure it stores a code into
// *request.err and answers the command's failure answer. A handler may throw: the dispatcher
// catches it and answers a failure with kServiceFault.
struct Handler {
  int (*function)(void* context, const Request& request) = nullptr;
  void* context = nullptr;
};

class CommandTable {
 public:
  // Serves `command` with `handler`. Throws std::logic_error for a name that is no command, or
  // a command that already has a handler.
  void add(const char* command, Handler handler);

  // Serves `command` with the member function `member` of `owner`:
  //   table.add<&DelayService::delay>(MACRO_CMD_DELAY, this);
  template <auto member, typename Owner>
  void add(const char* command, Owner* owner) {
    add(command, Handler{&call_member<member, Owner>, owner});
  }

  // The handler of command `index`; its function is null when nobody serves the command.
  const Handler& handler(int index) const { return handlers_[index]; }

 private:
  template <auto member, typename Owner>
  static int call_member(void* owner, const Request& request) {
    return (static_cast<Owner*>(owner)->*member)(request);
  }

  Handler handlers_[kCommandCount];
};

}  // namespace panelsim

#endif
