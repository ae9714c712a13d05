#ifndef PANELSIM_REPLAY_REPLAY_COMMAND_H
#define PANELSIM_REPLAY_REPLAY_COMMAND_H

// `panelsim replay FILE`: runs a recorded session offline, as a case over time on virtual time
// against the current plug-ins, and compares what happened with what was recorded; with
// `--to-scenario OUT`, writes that case as a scenario file instead (docs/replay.md).

#include <cstdint>
#include <filesystem>
#include <ostream>

#include "panelsim/replay/replay_plan.h"

namespace panelsim::replay {

struct ReplayOptions {
  std::filesystem::path recording;
  bool strict = false;                      // a project whose hash differs is an error
  int64_t tolerance_ms = kDefaultToleranceMs;
  std::filesystem::path plugin_dir;         // empty: the project's
  std::filesystem::path project;            // empty: the one the recording names
  std::filesystem::path to_scenario;        // empty: replay and compare
};

// Returns the exit status: 0 as recorded (or the scenario file written), 1 the replay differs
// from the recording, 2 a recording, project or option that cannot be used.
int run_replay(const ReplayOptions& options, std::ostream& out, std::ostream& err);

}  // namespace panelsim::replay

#endif
