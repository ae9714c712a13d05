#ifndef PANELSIM_SCENARIO_SCENARIO_H
#define PANELSIM_SCENARIO_SCENARIO_H

// A scenario file: the project it tests and its cases, each a fresh session with what is given,
// the run, and what is expected afterwards. docs/scenarios.md describes the format; every item
// keeps where it was written, so that a mismatch names the file, line and column.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panelsim/registers/area_binding.h"
#include "panelsim/registers/register_values.h"
#include "panelsim/scenario/hex_pattern.h"

namespace panelsim::scenario {

// The name of a scenario file, one copy shared by every item read from it: a suite of many cases
// keeps dozens of positions per case.
class FileName {
 public:
  FileName() = default;
  FileName(std::string name) : name_(std::make_shared<const std::string>(std::move(name))) {}
  FileName(const char* name) : FileName(std::string(name)) {}
  explicit FileName(std::shared_ptr<const std::string> name) : name_(std::move(name)) {}
  const std::string& text() const {
    static const std::string kNone;
    return name_ ? *name_ : kNone;
  }
  operator const std::string&() const { return text(); }
  bool empty() const { return text().empty(); }

 private:
  std::shared_ptr<const std::string> name_;
};

// Where an item of the scenario file starts.
struct SourcePos {
  FileName file;
  int line = 0;
  int column = 0;
  std::string str() const { return file.text() + ":" + std::to_string(line) + ":" + std::to_string(column); }
};

// Register values in the --set grammar, "AREA:INDEX=VALUE[,VALUE...]".
struct RegisterWrite {
  std::string text;
  SourcePos pos;
};

// A file put into the case's folder before the session starts, for the macro to read.
struct GivenFile {
  std::filesystem::path path;  // relative to the case's folder
  std::string bytes;
  SourcePos pos;
};

struct Given {
  std::vector<RegisterWrite> registers;  // set after the session has started, as --set does
  std::vector<RegisterWrite> retentive;  // what the state file holds when the session starts
  std::vector<RegisterWrite> faults;     // --fail rules, "COMMAND:CODE[@N]"
  std::vector<GivenFile> files;
  bool virtual_time = true;              // delays advance a clock: cases never sleep
};

// A scripted exchange of a peer: when `when` has arrived (empty: at once), answer `send` as a
// device does (after a delay, in pieces, behind line noise), then close the connection or stay
// silent as `close` says.
struct PeerStep {
  std::string when;            // text (TCP, serial) or a CAN frame "181#01"
  std::optional<HexPattern> when_hex;  // instead of `when`: bytes, some of them any byte
  std::string when_hex_text;   // as written, for messages
  std::string send;            // bytes or a CAN frame; may be empty
  std::string garbage;         // bytes sent just before `send`
  int delay_ms = 0;            // between the match and the answer, on the case's clock
  std::vector<size_t> split_at;  // offsets into `send` where a new piece starts, ascending
  int gap_ms = 0;              // between the pieces
  bool close = false;          // TCP: close the connection after this step
  SourcePos pos;
  bool waits() const { return !when.empty() || (when_hex && !when_hex->bytes.empty()); }
};

enum class PeerKind { kTcpListen, kTcpConnect, kSerial, kCan };

// From `at_ms` of the case's time on, a byte peer plays `steps` (from their first) instead.
struct PeerScriptChange {
  int64_t at_ms = 0;
  std::vector<PeerStep> steps;
  SourcePos pos;
};

struct Peer {
  PeerKind kind = PeerKind::kTcpListen;
  int port = 0;                // TCP port on 127.0.0.1, or the project's port number for serial
  std::vector<PeerStep> steps;
  // Byte peers: play the script over and over until it has answered this often, then stay
  // silent (a device that stops answering); none: play it once.
  std::optional<int> answers;
  std::vector<PeerScriptChange> changes;  // in the order of their times
  SourcePos pos;
};

// Values of a run of addresses of one table of a Modbus device: registers, or bits (0 or 1).
struct ModbusValues {
  ModbusTable table = ModbusTable::kHolding;
  int address = 0;
  std::vector<uint16_t> values;
  SourcePos pos;
};

// Requests that touch `count` addresses of a table from `address` get exception `code`, or no
// answer (code 0).
struct ModbusRule {
  ModbusTable table = ModbusTable::kHolding;
  int address = 0;
  int count = 1;
  int code = 0;
  SourcePos pos;
};

// A change of what a Modbus peer holds over the case's time: at a session time, or `after_ms`
// after each write it took that wrote `written` (docs/scenarios.md, "Changes over time").
struct PeerChange {
  std::optional<int64_t> at_ms;
  std::optional<ModbusValues> written;  // holding registers or coils
  int64_t after_ms = 0;
  std::vector<ModbusValues> map;        // the values it holds from then on
  // Addresses that fail from then on, as the peer's `exception` and `silent` (code 0), until a
  // later change gives them values.
  std::vector<ModbusRule> failures;
  SourcePos pos;
};

// A scripted Modbus device that stands in for a device of the project ([modbus.NAME]).
struct ModbusPeer {
  std::string device;
  std::vector<ModbusValues> map;
  std::vector<ModbusRule> rules;
  std::vector<PeerChange> changes;
  SourcePos pos;
  SourcePos device_pos;
};

struct RunSpec {
  std::string macro;
  int runs = 1;
  int16_t arg = 0;
  std::optional<int64_t> timeout_ms;  // each run's time limit; unset: the project's (run_limits.h)
  SourcePos timeout_pos;
  int64_t waited_ms = 0;      // a case of steps: the wall time that its steps wait, besides its runs
  SourcePos pos;
};

// Elements of an area from `index`: exact values, values under a mask, or floats within a
// tolerance.
struct RegisterExpect {
  std::string area;
  uint32_t index = 0;
  std::vector<RegisterValue> values;
  std::optional<uint32_t> mask;
  double tolerance = 0.0;      // for float values
  SourcePos pos;
};

struct CountExpect {
  std::string command;
  uint64_t count = 0;
  SourcePos pos;
};

// "COMMAND:CODE": requests of COMMAND may fail with CODE, and at least one does.
struct FailureExpect {
  std::string text;
  int command = -1;   // index of command_catalog.h
  int32_t code = 0;
  SourcePos pos;
};

// A list of lines, each matched exactly or as a regular expression over the whole line.
struct LinesExpect {
  std::vector<std::string> lines;
  bool regex = false;
  SourcePos pos;
};

struct SqlExpect {
  std::string query;
  std::vector<std::vector<std::string>> rows;  // each value as SQLite shows it as text
  SourcePos pos;
};

struct FrameExpect {
  std::filesystem::path golden;   // resolved against the scenario file's folder
  int channel_tolerance = 0;      // largest difference of a colour channel that still matches
  uint64_t max_pixels = 0;        // pixels beyond the tolerance that may still differ
  SourcePos pos;
  SourcePos golden_pos;           // of the golden key
};

struct PixelExpect {
  int x = 0;
  int y = 0;
  uint32_t rgb = 0;               // 0xRRGGBB
  int channel_tolerance = 0;
  SourcePos pos;
};

// What the macros sent on a channel over all runs, in order: the whole of it equals exact bytes,
// matches a hex pattern ("??" any byte), or its hex text ("01 03 0A") matches a regular expression.
enum class SentChannel { kPort, kSocket };  // a project port number; a TCP port (sockets.h)
enum class SentMatch { kExact, kPattern, kRegex };

struct SentExpect {
  SentChannel channel = SentChannel::kPort;
  int number = 0;
  SentMatch match = SentMatch::kExact;
  HexPattern pattern;          // kExact (no "??") and kPattern
  std::string regex;           // kRegex, ECMAScript, letters matched in either case
  SourcePos pos;
};

// A write that a case's Modbus device received, in order; `function` unchecked when absent.
struct ModbusWriteExpect {
  std::string device;  // empty: the case's only Modbus device
  ModbusTable table = ModbusTable::kHolding;
  int address = 0;
  std::vector<uint16_t> values;
  std::optional<int> function;
  SourcePos pos;
};

// Values that a case's Modbus device holds when the case ends.
struct ModbusMapExpect {
  std::string device;  // empty: the case's only Modbus device
  ModbusValues values;
};

// How the runs ended; kStopped (at the request limit, or interrupted) is never expected.
enum class Outcome { kReturns, kCrashes, kTimesOut, kStopped };

struct Expect {
  std::optional<int> result;
  SourcePos result_pos;
  std::vector<RegisterExpect> registers;
  std::vector<CountExpect> requests;
  std::vector<FailureExpect> failures;    // every request failure that may happen; others fail the case
  SourcePos failures_pos;
  std::optional<LinesExpect> can_sent;
  std::optional<LinesExpect> buzzer;
  std::optional<LinesExpect> debug;
  std::vector<SqlExpect> sql;
  std::optional<FrameExpect> frame;
  std::vector<PixelExpect> pixels;
  std::vector<SentExpect> sent;
  // Every write that the case's Modbus devices received; none when the list is empty.
  std::optional<std::vector<ModbusWriteExpect>> modbus_writes;
  SourcePos modbus_writes_pos;
  std::vector<ModbusMapExpect> modbus_map;
  Outcome outcome = Outcome::kReturns;
  SourcePos outcome_pos;
  // The first expectation other than the outcome: a case whose process ends before its checks
  // (a sanitizer that caught the crash, a hang the runner ended) cannot pass with it.
  std::optional<SourcePos> first_check;
};

// The row of a case's table ([[case.table]]) that a case was made from.
struct TableRow {
  int number = 0;     // from 1; 0: the case was written on its own
  SourcePos pos;      // where the row is written
  // What a message about the case adds: " (row 2 at cases.scenarios.toml:20:1)"; "" for no row.
  std::string note() const { return number == 0 ? "" : " (row " + std::to_string(number) + " at " + pos.str() + ")"; }
};

// How many top-level runs of a macro a case of steps has seen so far, by hand and triggered.
struct RunCountExpect {
  std::string macro;
  uint64_t count = 0;
  SourcePos pos;
};

// When the runs of a macro started and ended, checked in a case of steps: each run that started
// so far, in order; a run still going has no end.
struct RunTime {
  int64_t start_ms = 0;
  std::optional<int64_t> end_ms;  // none: it is still running
  SourcePos pos;
  // Unchecked when absent: the trigger that started it ("by hand", "change LW:704-705"), and how
  // it ended: the value it returned, or how it stopped ("crashed (SIGSEGV)"), one of them.
  std::optional<std::string> cause;
  std::optional<int> result;
  std::optional<std::string> stopped;
};
struct RunTimesExpect {
  std::string macro;
  std::vector<RunTime> runs;
  SourcePos pos;
};

// One step of a case over time (docs/scenarios.md, "Cases over time"): write registers from
// outside, let time pass (the project's triggers fire), run a macro by hand, change what a Modbus
// peer holds, or check.
enum class StepKind { kWrite, kAdvance, kRun, kExpect, kPeer };

// A step's change of a Modbus peer's map, at the step's time.
struct PeerSet {
  std::string device;  // empty: the case's only Modbus peer
  SourcePos device_pos;
  std::vector<ModbusValues> map;
};

struct Step {
  StepKind kind = StepKind::kExpect;
  SourcePos pos;
  std::vector<RegisterWrite> writes;  // kWrite
  int64_t advance_ms = 0;             // kAdvance
  std::string macro;                  // kRun
  int16_t arg = 0;                    // kRun: of a sub-macro
  Expect expect;                      // kExpect
  std::vector<RunCountExpect> runs;   // kExpect
  std::vector<RunTimesExpect> run_times;  // kExpect
  int64_t tolerance_ms = 0;           // kExpect: of run_times
  std::optional<std::string> running; // kExpect: the macro running now; "" for none
  SourcePos running_pos;
  int64_t within_ms = -1;             // kExpect: the checks may wait this long to hold; -1: now
  PeerSet peer;                       // kPeer
};

struct Case {
  std::string name;   // a row's case: the case's name and " [row N]"
  SourcePos pos;
  TableRow row;
  Given given;
  std::vector<Peer> peers;
  std::vector<ModbusPeer> modbus_peers;
  RunSpec run;                 // a case of steps has none: run.macro is empty
  std::vector<Step> steps;     // instead of `run`: the project's triggers over time
  Expect expect;
};

struct Scenario {
  std::filesystem::path file;
  std::filesystem::path project;   // resolved against the file's folder
  std::string suite;               // the file's name without ".scenarios.toml" / ".toml"
  std::deque<Case> cases;  // no copy of all the cases while a large suite is read
};

}  // namespace panelsim::scenario

#endif
