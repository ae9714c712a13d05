// Stand-in for the panel's CAN sender: `cansend2 DEV FRAME` puts one frame, given in the frame
// notation (can/can_frame.h: "123#11A2", "18FF50E5#"), on the loopback bus of DEV and returns
// once the receiver has stored and acknowledged it. Fails when DEV is down or no receiver runs.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "can/can_bus.h"
#include "can/can_frame.h"
#include "can/can_link.h"
#include "can/command_log.h"

namespace {

void usage(const char* problem) {
  fprintf(stderr, "cansend2: %s\nusage: cansend2 DEV ID#DATA  (ID: 3 or 8 hex digits)\n",
          problem);
}

}  // namespace

namespace {

int run(int argc, char** argv) {
  if (argc != 3) return usage("expected an interface name and one frame"), 1;
  if (!can_standin::valid_device_name(argv[1])) {
    return usage("DEV must be 1 to 15 lower-case letters and digits"), 1;
  }
  const std::string dev = argv[1];
  can_standin::CanFrame frame;
  if (const char* problem = can_standin::parse_frame(argv[2], &frame)) {
    return usage((std::string("bad frame '") + argv[2] + "': " + problem).c_str()), 1;
  }
  if (!can_standin::load_link(dev).up) {
    fprintf(stderr, "cansend2: %s is down\n", dev.c_str());
    return 1;
  }

  if (chdir(can_standin::run_dir().c_str()) != 0) return perror("cansend2: chdir"), 1;
  const int bus = can_standin::connect_to_bus(dev);
  if (bus == -1) {
    if (errno == ENOENT || errno == ECONNREFUSED) {
      fprintf(stderr, "cansend2: no receiver on %s: frame not acknowledged\n", dev.c_str());
      return 1;
    }
    return perror("cansend2: connect"), 1;
  }
  char text[can_standin::kFrameTextCapacity];
  const size_t length = can_standin::format_frame(frame, text, sizeof text);
  const timeval timeout = {2, 0};
  setsockopt(bus, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (send(bus, text, length, MSG_NOSIGNAL) != static_cast<ssize_t>(length)) {
    return perror("cansend2: send"), 1;
  }
  char answer = 0;
  if (recv(bus, &answer, 1, 0) != 1) return perror("cansend2: waiting for the receiver"), 1;
  close(bus);
  if (answer != can_standin::kAck) {
    fprintf(stderr, "cansend2: the receiver on %s refused %s\n", dev.c_str(), text);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = run(argc, argv);
  can_standin::log_command("cansend2", argc, argv, status);
  return status;
}
