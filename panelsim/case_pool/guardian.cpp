#include "panelsim/case_pool/guardian.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "panelsim/case_pool/stop_signals.h"
#include "panelsim/scenario/whole_transfers.h"

namespace panelsim::scenario {

Guardian::~Guardian() {
  if (fd_ >= 0) ::close(fd_);
  if (pid_ > 0) {
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

void Guardian::start() {
  if (started_) return;
  started_ = true;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  if (pid_ == 0) serve(fds);
  ::close(fds[0]);
  fd_ = fds[1];
}

void Guardian::tell(int32_t message) {
  if (fd_ >= 0 && !write_all(fd_, &message, sizeof message)) {
    ::close(fd_);
    fd_ = -1;
  }
}

void Guardian::serve(const int fds[2]) {
  ::setpgid(0, 0);  // out of reach of a Ctrl-C for the runner's group: it ends with the runner
  for (int signal : {SIGINT, SIGTERM, SIGCHLD, SIGHUP}) ::signal(signal, SIG_IGN);
  // Started before the first child, it holds none of the children's pipes; nor the runner's
  // outputs, nor its signal pipe.
  const int in = fds[0];
  ::close(fds[1]);
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3 && null >= 0; ++fd) ::dup2(null, fd);
  if (null > 2) ::close(null);
  StopSignals::close_in_child();
  std::vector<pid_t> groups;
  int32_t message = 0;
  while (read_all(in, &message, sizeof message)) {
    if (message > 0) {
      groups.push_back(message);
    } else {
      groups.erase(std::remove(groups.begin(), groups.end(), -message), groups.end());
    }
  }
  for (pid_t group : groups) ::kill(-group, SIGKILL);
  ::_exit(0);
}

}  // namespace panelsim::scenario
