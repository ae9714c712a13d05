#ifndef PANELSIM_REPLAY_RECORDING_READER_H
#define PANELSIM_REPLAY_RECORDING_READER_H

// Reads a session's recording (JSON Lines, docs/recording.md) line by line, checking each line as
// it comes: a file of junk fails at its first line without being read whole. Every mistake names
// the file's line and the key. A last line cut short (a session killed while writing it) is a
// warning, and the recording ends at the line before it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "panelsim/registers/area_binding.h"

namespace panelsim::replay {

// The version of the format that this reader reads; another is refused.
inline constexpr int kRecordingVersion = 1;
// The longest line read: far more than the end line of any project's registers, and a bound on
// what a line of junk costs.
inline constexpr size_t kMaxRecordingLineBytes = size_t{16} << 20;

// "FILE:LINE: what is wrong".
class RecordingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RecordingHeader {
  std::string command;          // "serve" or "run"
  std::string project;          // the project file as given on the command line
  std::string project_sha256;
  std::string clock;            // "wall" or "virtual"
  std::string started_utc;
  uint64_t limit_bytes = 0;
};

enum class EventKind { kRead, kWrite, kCanIn, kBytesIn, kRunStart, kDeviceWrite, kBytesOut, kCanOut, kRunEnd, kEnd };

// The name of a kind as the file writes it ("device_write").
const char* event_kind_name(EventKind kind);

// Register values of an area from `index`, as the file writes them (integers, or floats of
// 4-byte elements), in the text of a register item ("1", "1.5").
struct AreaValues {
  std::string area;
  uint32_t index = 0;
  std::vector<std::string> values;
};

// One line of events; each kind fills its own fields (docs/recording.md).
struct RecordedEvent {
  EventKind kind = EventKind::kRead;
  int line = 0;
  double t_ms = 0;
  std::optional<int> run;                // the run that made it (read, device_write, bytes_out, ...)
  // read, device_write
  std::string device;
  ModbusTable table = ModbusTable::kHolding;
  int address = 0;
  std::vector<uint16_t> values;          // none for a read or write that failed
  int count = 0;                         // of the addresses, also when it failed
  std::optional<int> code;               // the failure code the macro saw
  std::optional<int> function;           // device_write
  // write (from outside)
  std::string source;                    // "api", "page", "at"
  AreaValues written;
  // can_in, can_out, bytes_in, bytes_out
  std::string data;                      // hex, no spaces
  uint32_t id = 0;
  bool extended = false;
  std::optional<int> port;               // bytes: a port, or else `socket`
  std::string socket;                    // "host:port"
  // run_start, run_end
  std::string macro;
  std::string cause;
  std::optional<int> result;             // run_end: returned; else `stopped`
  std::string stopped;
  std::vector<std::string> failed;       // run_end: "GetMem:kModbusTimeout"
  // end
  std::vector<AreaValues> registers;
  std::vector<std::pair<std::string, int64_t>> dropped;  // the kinds the size limit left out, and how many
};

struct Recording {
  std::string file;                      // as messages name it
  RecordingHeader header;
  std::vector<RecordedEvent> events;     // in the file's order, the end line excluded
  std::optional<RecordedEvent> end;      // none: the session was killed
  std::vector<std::string> warnings;     // "FILE:LINE: ..."
  // The session's time when it ended: the end line's, else the last event's.
  double end_ms() const;
};

// Throws RecordingError.
Recording read_recording(const std::filesystem::path& path, const std::string& shown_name);

}  // namespace panelsim::replay

#endif
