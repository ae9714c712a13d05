// test_scenario_unruly: a sub-macro that misbehaves towards the process it runs in, for the
// scenario runner's tests; its argument picks how: 0 forks a process that waits forever, then
// kills its own process; 1 forks such a process and returns 0; 2 writes to its standard output
// until it is stopped; 3 leaves 50 descriptors open and returns 0; 4 blocks every signal and
// spins; 5 writes a debug line of 40 'a's and returns 0; 6 forks a process that connects to the
// loopback port in "1"[0] (for the test to know it is there) and waits forever, then blocks
// every signal and spins; 7 writes "1"[0] thousand debug lines of
// 1000 bytes and returns 0.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "macro_runtime/macro_api.h"

namespace {

[[noreturn]] void wait_forever() {
  for (;;) ::pause();
}

}  // namespace

extern "C" int16_t _macro_sub(HostCall host, int16_t arg) {
  switch (arg) {
    case 0:
      if (::fork() == 0) wait_forever();
      ::kill(::getpid(), SIGKILL);
      return 0;
    case 1:
      if (::fork() == 0) wait_forever();
      return 0;
    case 2: {
      static char line[4096];
      for (unsigned i = 0; i < sizeof line; ++i) line[i] = i % 64 == 63 ? '\n' : static_cast<char>('a' + i % 26);
      for (;;) {
        if (::write(STDOUT_FILENO, line, sizeof line) < 0) return -1;
      }
    }
    case 3:
      for (int i = 0; i < 50; ++i) ::open("/dev/null", O_RDONLY);
      return 0;
    case 6: {
      const auto port = static_cast<uint16_t>(_GetWord(macroID, "1", 0, host));
      if (::fork() == 0) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        wait_forever();
      }
    }
      [[fallthrough]];
    case 4: {
      sigset_t all;
      ::sigfillset(&all);
      ::sigprocmask(SIG_BLOCK, &all, nullptr);
      for (volatile int spin = 0;; spin = spin + 1) {
      }
    }
    case 5:
      _Debug(reinterpret_cast<MacroWord>("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), 0, 0, host);
      return 0;
    case 7: {  // "1"[0] thousand debug lines of 1000 bytes
      static char text[1001];
      for (unsigned i = 0; i < sizeof text - 1; ++i) text[i] = static_cast<char>('a' + i % 26);
      const int lines = 1000 * _GetWord(macroID, "1", 0, host);
      for (int line = 0; line < lines; ++line) _Debug(reinterpret_cast<MacroWord>(text), 0, 0, host);
      return 0;
    }
    default:
      return -1;
  }
}
