// Stand-in for the panel's CAN receiver: `candump2 DEV` starts a receiver in the background and
// returns at once. The receiver takes every frame put on the loopback bus of DEV (cansend2),
// stores it into the exchange files with the new-frame flag set, and acknowledges it.
//
// It runs while DEV is up: it ends by itself, within a tenth of a second, when DEV goes down
// ("ip link set DEV down"), when the state directory is removed, or when another receiver takes
// over the bus. Starting it while a receiver of DEV runs does nothing. While it runs,
// <root>/run/DEV.pid holds its process id and <root>/run/DEV.log what it reports.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "can/can_bus.h"
#include "can/can_frame.h"
#include "can/can_link.h"
#include "can/command_log.h"
#include "can/exchange_store.h"

namespace {

constexpr int kWatchMilliseconds = 100;

struct Receiver {
  std::string dev;
  int bus = -1;
  struct stat bus_node = {};  // the socket file, to notice when it is replaced or removed
};

bool owns_bus(const Receiver& receiver) {
  struct stat now;
  return stat(can_standin::bus_name(receiver.dev).c_str(), &now) == 0 &&
         now.st_ino == receiver.bus_node.st_ino && now.st_dev == receiver.bus_node.st_dev;
}

bool still_in_charge(const Receiver& receiver) {
  return owns_bus(receiver) && can_standin::load_link(receiver.dev).up;
}

// Takes one frame from a sender and answers it.
void serve(const Receiver& receiver, int connection) {
  const timeval timeout = {1, 0};
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  char text[can_standin::kFrameTextCapacity + 1];
  const ssize_t got = recv(connection, text, sizeof text - 1, 0);
  char answer = can_standin::kNak;
  if (got > 0) {
    text[got] = '\0';
    can_standin::CanFrame frame;
    if (const char* problem = can_standin::parse_frame(text, &frame)) {
      fprintf(stderr, "candump2: refused '%s': %s\n", text, problem);
    } else if (!can_standin::store_frame(can_standin::exchange_path(receiver.dev, false),
                                         can_standin::exchange_path(receiver.dev, true), frame)) {
      perror("candump2: storing a frame");
    } else {
      answer = can_standin::kAck;
    }
  }
  send(connection, &answer, 1, MSG_NOSIGNAL);
}

void run(const Receiver& receiver) {
  while (still_in_charge(receiver)) {
    pollfd waiting = {receiver.bus, POLLIN, 0};
    if (poll(&waiting, 1, kWatchMilliseconds) <= 0 || !(waiting.revents & POLLIN)) continue;
    const int connection = accept(receiver.bus, nullptr, nullptr);
    if (connection == -1) continue;
    serve(receiver, connection);
    close(connection);
  }
}

// Detaches from the caller: own session, no terminal, output to the log (and none held open on
// the caller's pipes, which would keep a waiting caller waiting).
void detach(const std::string& dev) {
  setsid();
  const int null = open("/dev/null", O_RDWR);
  const int log = open(can_standin::log_path(dev).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (null != -1) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
  }
  dup2(log != -1 ? log : null, STDERR_FILENO);
  if (null > STDERR_FILENO) close(null);
  if (log > STDERR_FILENO) close(log);
}

void usage(const char* problem) {
  fprintf(stderr, "candump2: %s\nusage: candump2 DEV\n", problem);
}

}  // namespace

namespace {

int run(int argc, char** argv) {
  if (argc != 2) return usage("expected one interface name"), 1;
  if (!can_standin::valid_device_name(argv[1])) {
    return usage("DEV must be 1 to 15 lower-case letters and digits"), 1;
  }
  Receiver receiver;
  receiver.dev = argv[1];
  if (!can_standin::load_link(receiver.dev).up) {
    fprintf(stderr, "candump2: %s is down\n", receiver.dev.c_str());
    return 1;
  }
  if (!can_standin::make_state_dirs()) return perror("candump2: mkdir"), 1;
  if (chdir(can_standin::run_dir().c_str()) != 0) return perror("candump2: chdir"), 1;
  for (const bool extended : {false, true}) {
    if (!can_standin::create_exchange_file(can_standin::exchange_path(receiver.dev, extended))) {
      return perror("candump2: creating an exchange file"), 1;
    }
  }

  // Listening before the fork: a sender may connect as soon as this command returns.
  receiver.bus = can_standin::listen_on_bus(receiver.dev);
  if (receiver.bus == -1) {
    if (errno == EADDRINUSE) return 0;  // a receiver of this interface runs already
    return perror("candump2: listen"), 1;
  }
  if (stat(can_standin::bus_name(receiver.dev).c_str(), &receiver.bus_node) != 0) {
    return perror("candump2: stat"), 1;
  }
  // The caller returns once the receiver has written its pid file, which it removes on leaving.
  int started[2];
  if (pipe(started) != 0) return perror("candump2: pipe"), 1;
  fflush(nullptr);
  const pid_t child = fork();
  if (child == -1) return perror("candump2: fork"), 1;
  if (child > 0) {
    close(started[1]);
    char done;
    while (read(started[0], &done, 1) == -1 && errno == EINTR) {
    }
    return 0;
  }

  close(started[0]);
  detach(receiver.dev);
  const std::string pid_file = can_standin::pid_path(receiver.dev);
  if (FILE* file = fopen(pid_file.c_str(), "w")) {
    fprintf(file, "%ld\n", static_cast<long>(getpid()));
    fclose(file);
  }
  close(started[1]);
  run(receiver);
  if (owns_bus(receiver)) {  // leave the bus of a newer receiver alone
    unlink(can_standin::bus_name(receiver.dev).c_str());
    unlink(pid_file.c_str());
  }
  close(receiver.bus);
  _exit(0);  // the command is logged once, by the caller's process
}

}  // namespace

int main(int argc, char** argv) {
  const int status = run(argc, argv);
  can_standin::log_command("candump2", argc, argv, status);
  return status;
}
