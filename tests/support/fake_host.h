#ifndef TESTS_SUPPORT_FAKE_HOST_H
#define TESTS_SUPPORT_FAKE_HOST_H

// A recording fake HostCall for tests: keeps every request with a copy of its record, answers
// from a per-test script and can write an error code into the caller's error word.
// HostCall carries no user data, so a FakeHost is a scope: while it lives, HostCall reaches it
// (the innermost one, when several are), and the one it replaced comes back when it ends.

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "macro_runtime/macro_api.h"

namespace test_support {

// Size of `command`'s record in this build; 0 for an unknown command.
size_t record_size(const std::string& command);

struct Request {
  std::string command;
  std::vector<uint8_t> record;  // the record's bytes as they were when the call came in
  void* params = nullptr;       // the record's address (valid only during the call)
  int32_t* err = nullptr;       // the error word's address

  template <typename Record>
  Record as() const {
    Record r;
    std::memset(&r, 0, sizeof r);
    std::memcpy(&r, record.data(), record.size() < sizeof r ? record.size() : sizeof r);
    return r;
  }
};

struct Answer {
  int result = 1;
  std::optional<int32_t> error;  // written into the error word when set
};

class FakeHost {
 public:
  // Works on the request's live record (to fill output buffers) and returns the answer.
  using Responder = std::function<Answer(const Request& request, void* params)>;

  FakeHost();
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;
  static void* operator new(size_t) = delete;  // a scope: on the stack only, so scopes nest

  HostCall host() const { return &FakeHost::Call; }

  // Every request of `command` goes to `responder` unless a queued answer is waiting.
  void respond(const std::string& command, Responder responder);
  // The next request of `command` gets `answer` (queued answers are used first, in order).
  void queue(const std::string& command, Answer answer);
  // What requests without a responder or queued answer get.
  Answer default_answer;

  const std::vector<Request>& requests() const { return requests_; }
  std::vector<std::string> commands() const;
  size_t count(const std::string& command) const;
  void clear() { requests_.clear(); }

 private:
  static int Call(const char* command, void* params, int32_t* err);

  std::vector<Request> requests_;
  std::map<std::string, Responder> responders_;
  std::map<std::string, std::deque<Answer>> queued_;
  FakeHost* previous_ = nullptr;
};

}  // namespace test_support

#endif
