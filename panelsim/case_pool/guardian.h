#ifndef PANELSIM_CASE_POOL_GUARDIAN_H
#define PANELSIM_CASE_POOL_GUARDIAN_H

// A process of the runner's that outlives it only to end the cases' process groups when the
// runner is killed outright: the children end by themselves then (PR_SET_PDEATHSIG), but what
// their macros forked would not. The runner tells it each group when it is made and when it is
// gone; the end of the pipe (the runner's end, however it came) is its signal.

#include <sys/types.h>

#include <cstdint>

namespace panelsim::scenario {

class Guardian {
 public:
  Guardian() = default;
  // Closes the pipe, which ends the guardian, and waits for it.
  ~Guardian();
  Guardian(const Guardian&) = delete;
  Guardian& operator=(const Guardian&) = delete;

  // The runner's end of the pipe, -1 before start() or when it failed; a child closes its copy.
  int fd() const { return fd_; }
  // Forks the guardian, once: before the first child, so that it holds none of their pipes.
  void start();
  void watch(pid_t group) { tell(group); }
  void forget(pid_t group) { tell(-group); }

 private:
  void tell(int32_t message);
  [[noreturn]] static void serve(const int fds[2]);

  pid_t pid_ = -1;
  int fd_ = -1;
  bool started_ = false;
};

}  // namespace panelsim::scenario

#endif
