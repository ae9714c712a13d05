#ifndef PANELSIM_CHECKS_OBSERVATION_H
#define PANELSIM_CHECKS_OBSERVATION_H

// What a case's session did, taken once its runs are over, for the expectations to check.

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "panelsim/commands/command_catalog.h"
#include "panelsim/registers/register_bank.h"
#include "panelsim/io/sent_bytes.h"

namespace panelsim::scenario {

// The failed requests of one command with one code, as the session's record groups them.
struct FailedRequests {
  std::string command;
  int32_t code = 0;
  uint64_t count = 0;
  bool unexpected = false;     // neither injected (given.fail) nor allowed (expect.failures)
  bool allowed = false;
  std::string first;           // where the first one was: "paircopy, run 1, request 2"
};

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

struct Observation {
  int result = 0;                                 // of the last run
  std::vector<RegisterArea> areas;                // after the runs
  uint64_t counts[kCommandCount] = {};
  uint64_t unknown_commands = 0;
  std::vector<FailedRequests> failures;
  std::vector<std::string> can_sent;              // "321#0102", "... (not acknowledged)"
  std::vector<std::string> buzzer;                // "level 50, duration 1000"
  std::vector<std::string> debug;                 // "pump: level 42 -7"
  std::map<int, SentBytes> port_sent;             // by project port number
  std::map<int, SentBytes> socket_sent;           // by TCP port (SocketService::sent_by_port)
  std::filesystem::path database;                 // the database file of the session
  Surface screen;                                 // 8-8-8 copy of the screen, when asked for
};

}  // namespace panelsim::scenario

#endif
