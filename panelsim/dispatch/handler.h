#ifndef PANELSIM_DISPATCH_HANDLER_H
#define PANELSIM_DISPATCH_HANDLER_H

// A command's handler as the dispatcher calls it, and the request it is given.

#include <cstdint>

#include "panelsim/commands/command_catalog.h"
#include "panelsim/dispatch/request_ledger.h"

namespace panelsim {

class Dispatcher;  // dispatcher.h

// One request as a handler sees it. Everything it points to belongs to the calling plug-in and
// is valid only while the handler runs.
struct Request {
  const char* command;   // one of the names of macro_runtime/commands.h
  void* params;          // the command's record, never null (the dispatcher refuses a null one)
  int32_t* err;          // where a failing handler stores its code of error_codes.h; the
                         // dispatcher passes it on to the plug-in's error word
  const char* macro_id;  // the macro whose code sent the request
};

// A handler fails: it stores `code` of error_codes.h and answers kRequestFailed, for which the dispatcher
// answers the command's failure answer (command_list.h).
inline int fail_request(const Request& request, int32_t code) {
  *request.err = code;
  return kRequestFailed;
}

// Serves one request and returns the HostCall answer; on failure it stores a code into
// *request.err and answers kRequestFailed (fail_request), or what it did before the failure. A handler
// may throw: the dispatcher catches it and fails the request with kServiceFault.
//
// A handler is the entry of one command into the dispatcher's one route (Dispatcher::serve_request),
// made for that command with the service's member function inlined: the route notes the request
// in the ledger, serves it, and ends it, with the trace, injected faults and the observers when
// anyone observes requests. Handlers are made only by Handler::of, so that tests serve requests by
// the entries that production uses.
class Handler {
 public:
  using Entry = int (*)(Dispatcher& dispatcher, void* owner, const char* command, void* params, int32_t* err);

  Handler() = default;
  // Serves requests of command `index` with the member function `member` of `owner`. `Route` is
  // the dispatcher (a parameter only so that its definition is needed where handlers are made).
  template <int index, auto member, typename Owner, typename Route = Dispatcher>
  static Handler of(Owner* owner) {
    static_assert(index >= 0 && index < kCommandCount, "a command of command_catalog.h");
    Handler handler;
    handler.entry_ = &Route::template serve_request<index, member, Owner>;
    handler.owner_ = owner;
    return handler;
  }

  bool empty() const { return entry_ == nullptr; }
  Entry entry() const { return entry_; }
  void* owner() const { return owner_; }

 private:
  Entry entry_ = nullptr;
  void* owner_ = nullptr;
};

}  // namespace panelsim

#endif
