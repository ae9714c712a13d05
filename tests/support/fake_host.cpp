/*
 * Records each host request and picks its answer: a queued one first, then the command's
 * responder, then the default. Requests arrive through a plain function pointer, so the fake finds
 * itself through a file-level pointer that construction sets and destruction puts back; fakes must
 * therefore end in the reverse order of their creation. A request is stored before it is answered,
 * so a responder already finds it in the history.
 */
#include "fake_host.h"

#include <cstdio>
#include <cstdlib>

namespace test_support {
namespace {

FakeHost* current = nullptr;  // the innermost fake in scope

const std::map<std::string, size_t>& record_sizes() {
  static const std::map<std::string, size_t> sizes = {
#define FAKE_HOST_RECORD_SIZE(ID, Id, name, Record, ...) {name, sizeof(Record)},
      MACRO_COMMANDS(FAKE_HOST_RECORD_SIZE)
#undef FAKE_HOST_RECORD_SIZE
  };
  return sizes;
}

}  // namespace

size_t record_size(const std::string& command) {
  const auto it = record_sizes().find(command);
  return it == record_sizes().end() ? 0 : it->second;
}

FakeHost::FakeHost() : previous_(current) { current = this; }

FakeHost::~FakeHost() { current = previous_; }

void FakeHost::respond(const std::string& command, Responder responder) {
  responders_[command] = std::move(responder);
}

void FakeHost::queue(const std::string& command, Answer answer) {
  queued_[command].push_back(answer);
}

std::vector<std::string> FakeHost::commands() const {
  std::vector<std::string> names;
  for (const Request& r : requests_) names.push_back(r.command);
  return names;
}

size_t FakeHost::count(const std::string& command) const {
  size_t n = 0;
  for (const Request& r : requests_) n += r.command == command ? 1 : 0;
  return n;
}

int FakeHost::Call(const char* command, void* params, int32_t* err) {
  FakeHost* self = current;
  if (self == nullptr) {
    std::fprintf(stderr, "FakeHost: request \"%s\" with no fake installed\n", command);
    std::abort();
  }
  Request request;
  request.command = command;
  request.params = params;
  request.err = err;
  const size_t size = record_size(command);
  const auto* bytes = static_cast<const uint8_t*>(params);
  // An unknown command has size 0, so its request keeps an empty record instead of reading memory
  // of unknown length.
  if (bytes != nullptr) request.record.assign(bytes, bytes + size);
  self->requests_.push_back(request);

  Answer answer = self->default_answer;
  auto queued = self->queued_.find(request.command);
  // A queue that has been used up stays in the map as an empty deque; the second test lets the
  // responder take over again.
  if (queued != self->queued_.end() && !queued->second.empty()) {
    answer = queued->second.front();
    queued->second.pop_front();
  } else if (auto responder = self->responders_.find(request.command);
             responder != self->responders_.end()) {
    answer = responder->second(request, params);
  }
  // Without an error the caller's word keeps its old value; it is not reset to 0.
  if (answer.error) *err = *answer.error;
  return answer.result;
}

}  // namespace test_support
