#ifndef PANELSIM_WEB_CONNECTION_LIMITS_H
#define PANELSIM_WEB_CONNECTION_LIMITS_H

// What any one client may hold of the server (BoundedServer): the deadlines of a connection and
// how many may be open at once.

#include <chrono>
#include <cstddef>

namespace panelsim::serve {

struct ConnectionLimits {
  std::chrono::milliseconds request_deadline{5000};  // reading the whole request, from its connection on
  std::chrono::milliseconds write_patience{5000};    // each write of an answer, waiting for room
  size_t per_peer = 48;                              // open at once from one address
  size_t total = 96;                                 // open at once from all of them
  std::chrono::milliseconds end_grace{300};          // for the answers being written when serving ends
};

}  // namespace panelsim::serve

#endif
