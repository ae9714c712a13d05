#ifndef PANELSIM_REPLAY_REPLAY_PLAN_H
#define PANELSIM_REPLAY_REPLAY_PLAN_H

// A recording as a case over time (docs/replay.md): each Modbus device that the recording read or
// wrote becomes a Modbus peer holding every address recorded, at its first values, whose changes
// set each later value just after the last read that still saw the one before; the outside writes
// become steps at their times; the runs, the device writes, the bytes and frames sent and the
// registers at the end become its expectations. The case is written as a scenario file, which the
// replay reads back and runs itself, so that the replay and `panelsim test` of the file run one
// case. What the comparison of the replay needs besides (each run, each device write, with its
// time and line) is kept beside the text.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "panelsim/project/project_file.h"
#include "panelsim/registers/area_binding.h"
#include "panelsim/replay/recording_reader.h"

namespace panelsim::replay {

// How far a run's start and end may lie from the recorded ones by default: a session on the
// wall clock starts its runs a little late, and a run that waits adds the requests' own time to
// each of its waits, against none in the replay's virtual time.
inline constexpr int64_t kDefaultToleranceMs = 50;

struct RecordedRun {
  int run = 0;                    // as the recording numbers the session's runs
  std::string macro;
  std::string cause;
  int64_t start_ms = 0;
  std::optional<int64_t> end_ms;  // none: still running when the session ended
  std::optional<int> result;      // none: it stopped (`stopped`), or it has not ended
  std::string stopped;
  int line = 0;                   // of its run_start
};

struct RecordedDeviceWrite {
  std::string macro;              // of the run that made it
  double t_ms = 0;
  ModbusTable table = ModbusTable::kHolding;
  int address = 0;
  std::vector<uint16_t> values;
  std::optional<int> function;
  int line = 0;
};

struct ReplayPlan {
  std::string scenario_text;      // the case as a scenario file
  std::string case_name;
  int64_t end_ms = 0;             // the case's last step ends here
  int64_t tolerance_ms = kDefaultToleranceMs;
  std::map<std::string, std::vector<RecordedRun>> runs;                 // every macro of the project
  std::map<std::string, std::vector<RecordedDeviceWrite>> device_writes;  // every Modbus peer
  size_t run_count = 0;
  size_t device_write_count = 0;
  size_t outside_write_count = 0;
  size_t end_register_count = 0;  // registers checked at the end
  size_t send_count = 0;          // bytes and frames sent
  size_t step_count = 0;
  std::vector<std::string> notes;  // what the replay cannot replay, "FILE:LINE: ..."
};

// `project_key` is what the scenario file's `project` says (relative to the file's folder).
// Throws RecordingError for an event that the project cannot hold (a device or area it does not
// have), with the line.
ReplayPlan plan_replay(const Recording& recording, const Project& project, const std::string& project_key,
                       int64_t tolerance_ms);

}  // namespace panelsim::replay

#endif
