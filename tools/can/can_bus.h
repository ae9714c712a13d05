#ifndef TOOLS_CAN_CAN_BUS_H
#define TOOLS_CAN_CAN_BUS_H

// The loopback bus of one interface: a Unix seqpacket socket, bus_name(dev) in run_dir(), on
// which the receiver listens. A sender connects, sends one frame in the frame notation
// (can_frame.h) and waits for the receiver's one-byte answer, like the acknowledgement on a real
// bus: kAck once the frame is stored, kNak when it was refused. Both functions take the socket's
// name relative to the working directory: call them from run_dir().

#include <string>

namespace can_standin {

constexpr char kAck = 'A';
constexpr char kNak = 'N';

// Listens on the bus of `dev`, taking over a socket file that nobody listens on any more.
// Returns the socket, or -1 with errno set (EADDRINUSE: a receiver listens already).
int listen_on_bus(const std::string& dev);

// Connects to the receiver on the bus of `dev`. Returns the socket, or -1 with errno set
// (ENOENT or ECONNREFUSED: no receiver).
int connect_to_bus(const std::string& dev);

}  // namespace can_standin

#endif
