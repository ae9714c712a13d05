#include "panelsim/dispatch/run_fiber.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#include "panelsim/dispatch/run_guard.h"

namespace panelsim {

namespace {

// As deep as the main thread's stack may grow (a macro ran there before it had a stack of its
// own), between 1 and 64 MiB; pages are only taken as the run touches them.
size_t stack_bytes() {
  rlimit limit{};
  size_t bytes = 8u << 20;
  if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) bytes = limit.rlim_cur;
  if (bytes < (1u << 20)) bytes = 1u << 20;
  if (bytes > (64u << 20)) bytes = 64u << 20;
  return bytes;
}

// Where control goes back and forth: the session's side and the run's.
struct Switch {
  ucontext_t session{};
  ucontext_t run{};
  RunFiber* current = nullptr;
  unsigned char* stack = nullptr;  // the lowest usable byte, above the guard page
  size_t stack_size = 0;
#if defined(__SANITIZE_ADDRESS__)
  void* session_fake_stack = nullptr;
  void* run_fake_stack = nullptr;
  const void* session_bottom = nullptr;
  size_t session_size = 0;
#endif
};

Switch s;

bool make_stack() {
  if (s.stack != nullptr) return true;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t size = stack_bytes();
  void* memory = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return false;
  // A page below the stack that faults: an overflow is a SIGSEGV that the guard reports.
  mprotect(memory, page, PROT_NONE);
  s.stack = static_cast<unsigned char*>(memory) + page;
  s.stack_size = size;
  return true;
}

// The sanitizer must know which stack is in use across a switch, or it takes the other for
// corrupted memory.
void before_switch_to_run() {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_start_switch_fiber(&s.session_fake_stack, s.stack, s.stack_size);
#endif
}
void after_switch_to_session() {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_finish_switch_fiber(s.session_fake_stack, nullptr, nullptr);
#endif
}
void before_switch_to_session(bool run_ended) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_start_switch_fiber(run_ended ? nullptr : &s.run_fake_stack, s.session_bottom, s.session_size);
#else
  (void)run_ended;
#endif
}
void after_switch_to_run(bool first) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_finish_switch_fiber(first ? nullptr : s.run_fake_stack, &s.session_bottom, &s.session_size);
#else
  (void)first;
#endif
}

}  // namespace

RunFiber::~RunFiber() {
  if (running_) {
    // A run left parked would keep its guard, its handlers and its frames: the owner must have
    // continued it to its end first.
    std::fputs("panelsim: a waiting run was left on its stack\n", stderr);
    std::abort();
  }
}

void RunFiber::entry() {
  after_switch_to_run(true);
  RunFiber* self = s.current;
  self->body_(self->context_);
  self->running_ = false;
  self->waiting_ = false;
  before_switch_to_session(true);
  swapcontext(&s.run, &s.session);  // never continued
}

bool RunFiber::switch_in() {
  RunFiber* const outer = s.current;
  s.current = this;
  before_switch_to_run();
  swapcontext(&s.session, &s.run);
  after_switch_to_session();
  s.current = outer;
  return !running_;
}

bool RunFiber::start(void (*body)(void*), void* context) {
  if (running_ || s.current != nullptr || !make_stack()) {
    // Nested or without a stack: the run goes on this one, as it always could.
    body(context);
    return true;
  }
  body_ = body;
  context_ = context;
  running_ = true;
  waiting_ = false;
  getcontext(&s.run);
  s.run.uc_stack.ss_sp = s.stack;
  s.run.uc_stack.ss_size = s.stack_size;
  s.run.uc_link = nullptr;
  makecontext(&s.run, &RunFiber::entry, 0);
  return switch_in();
}

bool RunFiber::resume() {
  if (!running_ || !waiting_) return !running_;
  waiting_ = false;
  return switch_in();
}

void RunFiber::forget_stack_below(const void* frame) {
#if defined(__SANITIZE_ADDRESS__)
  if (s.current == nullptr || s.stack == nullptr) return;
  const auto* at = static_cast<const unsigned char*>(frame);
  if (at <= s.stack || at > s.stack + s.stack_size) return;
  __asan_unpoison_memory_region(s.stack, static_cast<size_t>(at - s.stack));
#else
  (void)frame;
#endif
}

bool RunFiber::serving_time() { return s.current != nullptr && s.current->running_; }

bool RunFiber::wait(int64_t ms) {
  RunFiber* self = s.current;
  if (self == nullptr || !self->running_) return false;
  self->waiting_ = true;
  self->wait_ms_ = ms;
  {
    GuardSuspension parked;
    before_switch_to_session(false);
    swapcontext(&s.run, &s.session);
    after_switch_to_run(false);
  }
  return true;
}

}  // namespace panelsim
