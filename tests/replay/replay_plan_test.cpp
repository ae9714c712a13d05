// Where the plan puts a device's changes: each later value just after the last read that still saw
// the one before, so that a replay's reads, which come a little earlier on virtual time than on
// the wall clock, read what the recorded ones did.
#include "panelsim/replay/replay_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "panelsim/project/project_file.h"
#include "panelsim/replay/recording_reader.h"

namespace panelsim::replay {
namespace {

constexpr char kProject[] = R"(
[project]
name = "plan"
[modbus.plc]
transport = "tcp"
host = "127.0.0.1"
port = 1502
[[area]]
name = "LW"
elements = 16
)";

// The recording's first line. The ordinary literal ends it with a real newline, which a raw string
// would have kept as two characters, and the events then follow as one JSON object per line.
constexpr char kHeader[] =
    R"({"recording":"panelsim","version":1,"command":"serve","project":"plan.toml","project_sha256":"00","clock":"wall","started_utc":"2027-01-04T05:00:00.000Z","limit_bytes":1000})"
    "\n";

// `values` is JSON array text such as [0,0] and goes in unquoted. std::to_string writes six
// decimals, so 100.3 becomes 100.300000 and keeps the fraction that decides the planned
// millisecond.
std::string read(const char* table, int address, const char* values, double t_ms) {
  return "{\"t_ms\":" + std::to_string(t_ms) + ",\"e\":\"read\",\"device\":\"plc\",\"table\":\"" + table +
         "\",\"address\":" + std::to_string(address) + ",\"values\":" + values + "}\n";
}

// A write by the run itself, always to the holding table. The value it leaves is what later reads
// are compared with, so reading it back is no change.
std::string written(int address, const char* values, double t_ms) {
  return "{\"t_ms\":" + std::to_string(t_ms) + ",\"e\":\"device_write\",\"run\":1,\"device\":\"plc\",\"table\":\"holding\"," +
         "\"address\":" + std::to_string(address) + ",\"values\":" + values + ",\"function\":6}\n";
}

// A failed read has a count and a code where a good one has values. In the cases below 92 becomes
// an exception with code 2, 81 becomes silence and 80 plans nothing.
std::string failed(int address, int code, double t_ms, int count = 1) {
  return "{\"t_ms\":" + std::to_string(t_ms) + ",\"e\":\"read\",\"device\":\"plc\",\"table\":\"holding\",\"address\":" +
         std::to_string(address) + ",\"count\":" + std::to_string(count) + ",\"code\":" + std::to_string(code) + "}\n";
}

// The scenario text's peer part, from its "kind" line to the steps.
std::string peer_of(const std::string& events) {
  const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "plan.recording.jsonl";
  // The unnamed stream is closed at the end of this statement, so the events are written out
  // before read_recording opens the file. Truncation matters because each case reuses the same
  // path.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << kHeader << events;
  const Project project = parse_project(kProject, std::filesystem::path(::testing::TempDir()) / "plan.toml");
  const std::string text = plan_replay(read_recording(file, "plan.jsonl"), project, "plan.toml", 50).scenario_text;
  const size_t from = text.find("kind = \"modbus\"");
  // The match begins at the newline of the blank line before that comment, so the part returned
  // keeps its own last newline, as the expected texts do.
  const size_t to = text.find("\n# The writes from outside");
  // A missing start gives an empty string, which fails the comparison readably where substr would
  // throw. A missing end makes the length huge, and substr then takes the rest of the text.
  return from == std::string::npos ? "" : text.substr(from, to - from);
}

// A change is planned at the next whole millisecond after the last read or write that fixed the
// old value: 200.4 gives 201 and 100 gives 101. It is not put later than the read that first saw
// the new value, so an old and a new reading both at 2 ms give 2, not 3.
TEST(ReplayPlan, ADevicesLaterValuesComeJustAfterTheLastReadOfTheValueBefore) {
  const struct {
    const char* name;
    std::string events;
    // The exact text, layout included. The starting values are what the first read saw, or 0 where
    // a write came before any read. The time in a trailing comment is that of the read that showed
    // the new state, not of the planned change.
    std::string peer;
  } cases[] = {
      {"a value that changes once",
       read("holding", 11, "[0]", 100.3) + read("holding", 11, "[0]", 200.4) + read("holding", 11, "[5]", 300.2),
       "kind = \"modbus\"\ndevice = \"plc\"\nholding = { 11 = 0 }\nchanges = [\n"
       "  { at_ms = 201, holding = { 11 = 5 } },   # read at 300.200 ms\n]\n"},
      {"a value that the runs wrote is no change",
       read("holding", 11, "[3]", 100) + written(11, "[7]", 150.5) + read("holding", 11, "[7]", 250),
       "kind = \"modbus\"\ndevice = \"plc\"\nholding = { 11 = 3 }\n"},
      {"a value that changes after a write, from just after it",
       written(10, "[1]", 150.5) + read("holding", 10, "[2]", 250),
       "kind = \"modbus\"\ndevice = \"plc\"\nholding = { 10 = 0 }\nchanges = [\n"
       "  { at_ms = 151, holding = { 10 = 2 } },   # read at 250.000 ms\n]\n"},
      {"neighbours and tables that change at one time are one change",
       read("holding", 10, "[0,0]", 100) + read("coils", 3, "[0]", 100.5) + read("holding", 10, "[1,2]", 200) +
           read("coils", 3, "[1]", 200),
       "kind = \"modbus\"\ndevice = \"plc\"\nholding = { 10 = [0, 0] }\ncoils = { 3 = 0 }\nchanges = [\n"
       "  { at_ms = 101, holding = { 10 = [1, 2] }, coils = { 3 = 1 } },   # read at 200.000 ms\n]\n"},
      {"a read answered with an exception fails from just after the good read before it to just after itself",
       read("holding", 11, "[0]", 100.5) + failed(11, 92, 200.5) + failed(11, 92, 300.5) + read("holding", 11, "[0]", 400.5),
       "kind = \"modbus\"\ndevice = \"plc\"\nholding = { 11 = 0 }\nchanges = [\n"
       "  { at_ms = 101, exception = [{ table = \"holding\", address = 11, code = 2 }] },   # read at 200.500 ms\n"
       "  { at_ms = 301, holding = { 11 = 0 } },   # read at 400.500 ms\n]\n"},
      {"a read that timed out is silence, a lost connection no failure of the device",
       read("holding", 10, "[1,2]", 100) + failed(10, 81, 200, 2) + failed(10, 80, 300, 2) + read("holding", 10, "[1,3]", 400),
       "kind = \"modbus\"\ndevice = \"plc\"\nholding = { 10 = [1, 2] }\nchanges = [\n"
       "  { at_ms = 101, silent = [{ table = \"holding\", address = 10, count = 2 }] },   # read at 200.000 ms\n"
       "  { at_ms = 201, holding = { 10 = [1, 3] } },   # read at 400.000 ms\n]\n"},
      // Two runs by hand a millisecond apart on the wall clock: the first read the pair across a
      // millisecond's turn, the second the changed pair in that millisecond. Its address 5 changed
      // a millisecond after the replay's second run had read it.
      {"a value read as it was and as it changed in one millisecond changes in it",
       read("holding", 4, "[4660]", 1) + read("holding", 5, "[48879]", 2) + read("holding", 4, "[22136]", 2) +
           read("holding", 5, "[0]", 2),
       "kind = \"modbus\"\ndevice = \"plc\"\nholding = { 4 = [4660, 48879] }\nchanges = [\n"
       "  { at_ms = 2, holding = { 4 = [22136, 0] } },   # read at 2.000 ms\n]\n"},
      {"a change back and forth",
       read("input", 0, "[1]", 0) + read("input", 0, "[2]", 100) + read("input", 0, "[1]", 200),
       "kind = \"modbus\"\ndevice = \"plc\"\ninput = { 0 = 1 }\nchanges = [\n"
       "  { at_ms = 1, input = { 0 = 2 } },   # read at 100.000 ms\n"
       "  { at_ms = 101, input = { 0 = 1 } },   # read at 200.000 ms\n]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A mismatch does not end the loop, so one run reports each case that differs, under the name
    // traced above.
    EXPECT_EQ(peer_of(c.events), c.peer);
  }
}

}  // namespace
}  // namespace panelsim::replay
