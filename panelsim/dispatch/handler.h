#ifndef PANELSIM_DISPATCH_HANDLER_H
#define PANELSIM_DISPATCH_HANDLER_H

// A command's handler as the dispatcher calls it, and the request it is given.

#include <climits>
#include <csignal>
#include <cstdint>
#include <utility>

#include "panelsim/dispatch/command_catalog.h"
#include "panelsim/dispatch/request_ledger.h"

namespace panelsim {

class CommandTable;

// One request as a handler sees it. Everything it points to belongs to the calling plug-in and
// is valid only while the handler runs.
struct Request {
  const char* command;   // one of the names of macro_runtime/commands.h
  void* params;          // the command's record, never null (the dispatcher refuses a null one)
  int32_t* err;          // where a failing handler stores its code of error_codes.h; the
                         // dispatcher passes it on to the plug-in's error word
  const char* macro_id;  // the macro whose code sent the request
};

// What a quick form (Handler::of) answers when it leaves a request to the command's handler.
inline constexpr int kDeclined = INT_MIN;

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
// A handler is called two ways. serve() only serves; the dispatcher's full path brackets it with
// the trace, injected faults and the observers. quick() serves the common request: it notes it in
// the ledger, serves it with the service's code inlined and ends the request (finish_request), so
// that the request costs one call into the simulator. Handlers are made only by Handler::of, for
// a member function of a service, so that tests serve requests by the entries that production
// uses.
class Handler {
 public:
  Handler() = default;
  // Serves requests of command `index` with the member function `member` of `owner`; the quick
  // entry is made for that command, with the service's code inlined.
  template <int index, auto member, typename Owner>
  static Handler of(Owner* owner) {
    static_assert(index >= 0 && index < kCommandCount, "a command of command_catalog.h");
    Handler handler;
    handler.serve_ = &serve_member<member, Owner>;
    handler.quick_ = &quick_member<index, member, Owner>;
    handler.context_ = owner;
    handler.index_ = index;
    return handler;
  }

  // The same, where the common request is served by `quick_form`, a member that throws nothing,
  // calls nothing out of line and sends no request; it answers kDeclined, having changed
  // nothing, for a request it leaves to `member`. The quick entry then makes no call of its own.
  template <int index, auto member, auto quick_form, typename Owner>
  static Handler of(Owner* owner) {
    static_assert(noexcept((std::declval<Owner&>().*quick_form)(std::declval<const Request&>())),
                  "a quick form throws nothing");
    Handler handler = of<index, member>(owner);
    handler.quick_ = &quick_form_entry<index, member, quick_form, Owner>;
    return handler;
  }

  bool empty() const { return serve_ == nullptr; }
  int index() const { return index_; }
  int serve(void* params, int32_t* code, const char* macro_id) const {
    return serve_(*this, Request{command_name(index_), params, code, macro_id});
  }
  // `params` and `err` are not null; `caller_in_plugin` is what run_state::in_plugin held before
  // the request.
  int quick(RequestLedger& ledger, void* params, int32_t* err, uint64_t number,
            std::sig_atomic_t caller_in_plugin) const {
    return quick_(*this, ledger, params, err, number, caller_in_plugin);
  }

 private:
  using Serve = int (*)(const Handler& self, const Request& request);
  using Quick = int (*)(const Handler& self, RequestLedger& ledger, void* params, int32_t* err,
                        uint64_t number, std::sig_atomic_t caller_in_plugin);

  template <auto member, typename Owner>
  static int serve_member(const Handler& self, const Request& request) {
    return (static_cast<Owner*>(self.context_)->*member)(request);
  }
  template <int index, auto member, typename Owner>
  static int quick_member(const Handler& self, RequestLedger& ledger, void* params, int32_t* err,
                          uint64_t number, std::sig_atomic_t caller_in_plugin) {
    ledger.note_served(number, index, params);
    return quick_noted<index, member, Owner>(self, ledger, params, err, number, caller_in_plugin);
  }
  // The service's `member` serves the request, once it is noted.
  template <int index, auto member, typename Owner>
  [[gnu::noinline]] static int quick_noted(const Handler& self, RequestLedger& ledger, void* params,
                                           int32_t* err, uint64_t number, std::sig_atomic_t caller_in_plugin) {
    auto* owner = static_cast<Owner*>(self.context_);
    int32_t code = kOk;
    int answer;
    try {
      answer = (owner->*member)(Request{command_name(index), params, &code, ledger.sender.id});
    } catch (...) {
      answer = failed_inside_simulator(ledger, index, &code);
    }
    return finish_request(ledger, QuickRoute{ledger, index, params, number}, index, params, err, number,
                          caller_in_plugin, answer, code);
  }
  template <int index, auto member, auto quick_form, typename Owner>
  static int quick_form_entry(const Handler& self, RequestLedger& ledger, void* params, int32_t* err,
                              uint64_t number, std::sig_atomic_t caller_in_plugin) {
    ledger.note_served(number, index, params);
    int32_t code = kOk;
    const int answer = (static_cast<Owner*>(self.context_)->*quick_form)(
        Request{command_name(index), params, &code, ledger.sender.id});
    // Every way but the common one leaves by a jump, so that this entry needs no frame.
    if (__builtin_expect(answer == kDeclined, 0)) {
      return quick_noted<index, member, Owner>(self, ledger, params, err, number, caller_in_plugin);
    }
    return finish_request(ledger, QuickFormRoute{{ledger, index, params, number}}, index, params, err, number,
                          caller_in_plugin, answer, code);
  }

  Serve serve_ = nullptr;
  Quick quick_ = nullptr;
  void* context_ = nullptr;
  int index_ = -1;  // the command it serves
};

}  // namespace panelsim

#endif
