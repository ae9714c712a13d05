/*
 * Turns a recording into a case over time: scenario text that repeats what came from outside, and
 * the lists of runs and device writes to compare with afterwards. PlanBuilder passes once over the
 * events up to a possible cut, sorts them into runs, outside writes, device histories, sends and
 * failures, and then writes the text section by section from these collections. The simulated
 * devices are the derived part: from the reads it works out when each address must change. The end
 * time has to be set before the steps are written, and the plan's counts are complete only after
 * the last section.
 */
#include "panelsim/replay/replay_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <stdexcept>

#include "panelsim/commands/command_code.h"
#include "panelsim/errors/error_codes.h"
#include "panelsim/modbus/modbus_answers.h"
#include "panelsim/session/run_marks.h"
#include "panelsim/text/input_excerpt.h"
#include "panelsim/text/nearest_name.h"

namespace panelsim::replay {
namespace {

// Fixes the order in which a device's tables are written, whatever the order of the enum's values.
constexpr ModbusTable kTables[] = {ModbusTable::kHolding, ModbusTable::kInput, ModbusTable::kCoils, ModbusTable::kDiscrete};

// The replay's session time of a recorded time: its millisecond, as the virtual clock counts.
int64_t session_ms(double t_ms) { return std::llround(t_ms); }

std::string ms_text(double t_ms) {
  char text[40];
  std::snprintf(text, sizeof text, "%.3f ms", t_ms);
  return text;
}

std::string toml_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      // Six characters and the terminating null fit.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string toml_key(const std::string& key) {
  // TOML allows only letters, digits, _ and - in a key without quotes, and an empty key must be
  // quoted. The cast is needed because isalnum() is undefined for negative values.
  const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
  return bare ? key : toml_string(key);
}

// A comment's text on one line, whatever the recording's names hold.
std::string comment_text(const std::string& text) { return bounded_text(text, 80); }

// A single value stands without brackets, the short form in a device's tables; none or several are
// bracketed.
std::string values_text(const std::vector<uint16_t>& values) {
  std::string text;
  for (const uint16_t v : values) text += (text.empty() ? "" : ", ") + std::to_string(v);
  return values.size() == 1 ? text : "[" + text + "]";
}

// Brackets even a single value, unlike values_text(): 5 gives "[5]". The expected device writes
// use this form.
std::string list_text(const std::vector<uint16_t>& values) {
  std::string text;
  for (const uint16_t v : values) text += (text.empty() ? "" : ", ") + std::to_string(v);
  return "[" + text + "]";
}

// Addresses and their values, one table's: "{ 10 = [0, 0], 20 = 5 }", runs of consecutive
// addresses together.
std::string map_text(const std::map<int, uint16_t>& values) {
  std::string text;
  for (auto it = values.begin(); it != values.end();) {
    const int first = it->first;
    std::vector<uint16_t> run;
    int next = first;
    // Relies on the map's ascending keys. With 10, 11 and 20 held, `next` goes from 10 to 12, the
    // key 20 ends the group, and the outer loop starts again from 20.
    while (it != values.end() && it->first == next) {
      run.push_back(it->second);
      ++next;
      ++it;
    }
    text += (text.empty() ? "" : ", ") + std::to_string(first) + " = " + values_text(run);
  }
  return "{ " + text + " }";
}

// What a device of the recording held over time, address by address.
struct Sighting {
  double t_ms = 0;
  uint16_t value = 0;
  bool written = false;  // by a run's write that the device took, not seen by a read
  // Stays -1 for a value that was read or written, which is how write_peers() tells the two apart.
  int failure = -1;      // a read that failed: the exception the device answered, 0 for none at all
};
using AddressKey = std::pair<ModbusTable, int>;

// Sightings are appended in the order of the events, which write_peers() needs. An address may
// have an empty list: it was touched, but nothing is known of its value.
struct DeviceHistory {
  std::map<AddressKey, std::vector<Sighting>> addresses;
  int first_line = 0;
  int last_line = 0;
};

// The values of a device's tables: table -> address -> value.
using TableValues = std::map<ModbusTable, std::map<int, uint16_t>>;

std::string tables_text(const TableValues& tables) {
  std::string text;
  for (const ModbusTable table : kTables) {
    const auto it = tables.find(table);
    // A table without addresses is left out, so the result may be empty and callers test for that
    // before adding a comma.
    if (it == tables.end() || it->second.empty()) continue;
    text += (text.empty() ? "" : ", ") + std::string(modbus_table_name(table)) + " = " + map_text(it->second);
  }
  return text;
}

// Addresses that fail: table -> address -> exception (0: silent).
using TableFailures = std::map<ModbusTable, std::map<int, int>>;

// "exception = [{ table = "holding", address = 11, code = 2 }], silent = [...]", runs of
// consecutive addresses that fail alike together.
std::string failures_text(const TableFailures& failures) {
  std::string exceptions;
  std::string silent;
  for (const auto& [table, addresses] : failures) {
    for (auto it = addresses.begin(); it != addresses.end();) {
      const int first = it->first;
      const int code = it->second;
      int count = 0;
      // A group ends at a gap or at another code. Addresses 11 and 12 with code 2 and 13 with code
      // 0 give one exception item with address 11 and count 2, and one silent item for 13.
      while (it != addresses.end() && it->first == first + count && it->second == code) {
        ++count;
        ++it;
      }
      std::string item = std::string("{ table = \"") + modbus_table_name(table) + "\", address = " + std::to_string(first);
      if (count > 1) item += ", count = " + std::to_string(count);
      std::string& list = code == 0 ? silent : exceptions;
      list += (list.empty() ? "" : ", ") + item + (code == 0 ? "" : ", code = " + std::to_string(code)) + " }";
    }
  }
  std::string text;
  if (!exceptions.empty()) text = "exception = [" + exceptions + "]";
  if (!silent.empty()) text += (text.empty() ? "" : ", ") + std::string("silent = [") + silent + "]";
  return text;
}

// What becomes of a device at one moment. An address is in values or in failures but not in both,
// since write_peers() erases it from one when it enters it in the other.
struct Change {
  TableValues values;
  TableFailures failures;
  double seen_ms = 0;  // the first read that saw one of its values
};

// Where the recording is cut: before a run that crashed or was stopped at a limit, which would
// end the case's steps. SIZE_MAX: nowhere.
size_t cut_before(const Recording& recording, std::string* note) {
  std::map<int, size_t> started;  // run -> its run_start's index
  for (size_t i = 0; i < recording.events.size(); ++i) {
    const RecordedEvent& e = recording.events[i];
    // Remembered so that the cut can be made where the run started, not where it ended: the case
    // must not start the run at all.
    if (e.kind == EventKind::kRunStart && e.run) started[*e.run] = i;
    // The first run that ended with neither a result nor a "cut off" text decides. A run that was
    // cut off does not cut the recording; it counts as still running at the end.
    if (e.kind == EventKind::kRunEnd && !e.result && e.stopped.rfind("cut off", 0) != 0) {
      const auto it = started.find(e.run.value_or(0));
      // Without a recorded start the end event itself is the place to cut.
      const size_t at = it == started.end() ? i : it->second;
      *note = recording.file + ":" + std::to_string(recording.events[at].line) + ": run " +
              std::to_string(e.run.value_or(0)) + " (" + e.macro + ") " + e.stopped + " at line " +
              std::to_string(e.line) + "; a case over time ends at such a run, so the replay covers the session up to " +
              "just before it started, at " + ms_text(recording.events[at].t_ms);
      return at;
    }
  }
  return SIZE_MAX;
}

// Gives a whole `key = value` pair, which is also the key of sent_. For a socket the part after
// the last colon counts: "host:4001" gives "socket = 4001"; without a colon the whole text is
// taken.
std::string channel_key(const RecordedEvent& e) {
  if (e.port) return "port = " + std::to_string(*e.port);
  const size_t colon = e.socket.rfind(':');
  return "socket = " + (colon == std::string::npos ? e.socket : e.socket.substr(colon + 1));
}

std::string frame_text(const RecordedEvent& e) {
  char id[16];
  // The number of digits tells the two kinds of identifier apart: 0x12 is "012" as a standard one
  // and "00000012" as an extended one.
  std::snprintf(id, sizeof id, e.extended ? "%08X" : "%03X", e.id);
  std::string data = e.data;
  std::transform(data.begin(), data.end(), data.begin(), [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  return std::string(id) + "#" + data;
}

// Good for one plan: build() moves plan_ out at the end. It keeps references to the recording and
// the project, and pointers to the recording's events, so both must outlive it.
class PlanBuilder {
 public:
  PlanBuilder(const Recording& recording, const Project& project, int64_t tolerance_ms)
      : recording_(recording), project_(project) {
    plan_.tolerance_ms = tolerance_ms;
  }

  ReplayPlan build(const std::string& project_key) {
    std::string cut_note;
    const size_t cut = cut_before(recording_, &cut_note);
    // cut_before() gives SIZE_MAX when nothing is cut; the minimum then is the number of events.
    const size_t count = std::min(cut, recording_.events.size());
    if (!cut_note.empty()) plan_.notes.push_back(cut_note);
    // Indexing creates an empty list for each of the project's macros. take() finds an unknown
    // macro by its absence here, and a macro that never ran is still written out, with no runs.
    for (const MacroConfig& macro : project_.macros) plan_.runs[macro.name];
    for (size_t i = 0; i < count; ++i) take(recording_.events[i]);
    // A cut ends the case one millisecond before the run's start: a start at 5000 gives 4999, so
    // the clock never reaches that run. The next line keeps the end from going below 0.
    const double end = cut == SIZE_MAX ? recording_.end_ms() : recording_.events[cut].t_ms - 1;
    plan_.end_ms = std::max<int64_t>(session_ms(end), 0);
    note_unreplayed();
    std::ostringstream text;
    write_header(text, project_key);
    write_peers(text);
    write_steps(text);
    // The recorded registers at the end hold for the whole session only, so a cut recording must
    // not expect them.
    write_expect(text, cut == SIZE_MAX);
    plan_.scenario_text = text.str();
    return std::move(plan_);
  }

 private:
  [[noreturn]] void fail(const RecordedEvent& e, const std::string& message) const {
    throw RecordingError(recording_.file + ":" + std::to_string(e.line) + ": " + message);
  }
  std::string where(int line) const { return recording_.file + ":" + std::to_string(line); }

  void check_device(const RecordedEvent& e) const {
    std::vector<std::string_view> names;
    for (const ModbusDevice& device : project_.modbus_devices) {
      if (device.name == e.device) return;
      names.push_back(device.name);
    }
    fail(e, "the project has no Modbus device " + input_excerpt(e.device) + " ([modbus.NAME])" + did_you_mean(e.device, names));
  }

  // Files one event. Names are checked against the project here, while the event's line is at hand
  // for the message.
  void take(const RecordedEvent& e) {
    switch (e.kind) {
      case EventKind::kRead:
      case EventKind::kDeviceWrite:
        take_device(e);
        break;
      case EventKind::kWrite: {
        if (find_area(e.written.area) == nullptr) fail(e, "the project has no area " + input_excerpt(e.written.area));
        writes_.push_back(&e);
        ++plan_.outside_write_count;
        break;
      }
      case EventKind::kRunStart: {
        if (plan_.runs.find(e.macro) == plan_.runs.end()) {
          fail(e, "the project has no macro named " + input_excerpt(e.macro) + " (was it renamed since the recording?)");
        }
        std::vector<RecordedRun>& runs = plan_.runs[e.macro];
        // The end and the outcome stay empty until the run's end event; a run without one counts
        // as still running.
        runs.push_back(RecordedRun{*e.run, e.macro, e.cause, session_ms(e.t_ms), std::nullopt, std::nullopt, "", e.line});
        // Such a run is both expected and started by a step. Runs with other causes are only
        // expected: the replay has to bring them about by itself.
        if (e.cause == kByHand) writes_.push_back(&e);  // the page's or the API's Run: a step
        // An index and not a pointer, because the vector may move its elements as later runs are
        // added.
        run_index_[*e.run] = {e.macro, runs.size() - 1};
        ++plan_.run_count;
        break;
      }
      case EventKind::kRunEnd: {
        const auto it = run_index_.find(*e.run);
        if (it == run_index_.end()) fail(e, "run " + std::to_string(*e.run) + " ends, but it never started");
        RecordedRun& run = plan_.runs[it->second.first][it->second.second];
        // A run that was cut off keeps end_ms and stopped empty, as ReplayWatch::run_cut_off()
        // leaves them on the other side.
        if (e.result || e.stopped.rfind("cut off", 0) != 0) run.end_ms = session_ms(e.t_ms);
        run.result = e.result;
        if (!e.result && e.stopped.rfind("cut off", 0) != 0) run.stopped = e.stopped;
        for (const std::string& failed : e.failed) take_failure(e, failed);
        break;
      }
      case EventKind::kBytesOut:
        // Joined into one string per channel, so how the bytes were divided among the sends is not
        // kept.
        sent_[channel_key(e)] += e.data;
        // emplace() does nothing when the key exists, so the line of the channel's first send
        // stays.
        sent_line_.emplace(channel_key(e), e.line);
        ++plan_.send_count;
        break;
      case EventKind::kCanOut:
        frames_.push_back(frame_text(e));
        ++plan_.send_count;
        break;
      case EventKind::kCanIn:
      case EventKind::kBytesIn:
        // The entry is made once, with the line of the first event, and then counted up for each.
        if (unreplayed_.find(e.kind) == unreplayed_.end()) unreplayed_[e.kind] = {e.line, 0};
        ++unreplayed_[e.kind].second;
        break;
      case EventKind::kEnd:
        break;
    }
  }

  const RegisterArea* find_area(const std::string& name) const {
    for (const RegisterArea& area : project_.areas) {
      if (area.name == name) return &area;
    }
    return nullptr;
  }

  void take_failure(const RecordedEvent& e, const std::string& failed) {
    try {
      // Called only for its check; the result is dropped. Its exception becomes a recording error
      // that names the line.
      parse_command_code(failed, "\"failed\"", input_excerpt(failed) + " is not COMMAND:CODE");
    } catch (const std::invalid_argument& error) {
      fail(e, error.what());
    }
    // Each failure is kept once, in the order of first appearance, however many runs had it.
    if (std::find(failures_.begin(), failures_.end(), failed) == failures_.end()) failures_.push_back(failed);
  }

  void take_device(const RecordedEvent& e) {
    check_device(e);
    DeviceHistory& history = devices_[e.device];
    if (history.first_line == 0) history.first_line = e.line;
    history.last_line = e.line;
    if (e.kind == EventKind::kDeviceWrite) {
      // No run: a write from outside to one of the device's areas, which the replay's write step sends too.
      const auto it = e.run ? run_index_.find(*e.run) : run_index_.end();
      // An empty macro marks a write from outside, as in ReplayWatch::Write.
      const std::string macro = it == run_index_.end() ? "" : it->second.first;
      // Comes before the look at e.code, so a write that failed is listed among the expected ones
      // too.
      plan_.device_writes[e.device].push_back(RecordedDeviceWrite{macro, e.t_ms, e.table, e.address, e.values, e.function, e.line});
      // Writes without a run are compared as well but left out of this count, which is of the
      // runs' writes.
      if (e.run) ++plan_.device_write_count;
      // The device holds the addresses it was written, whatever it held before.
      for (int i = 0; i < e.count; ++i) history.addresses[{e.table, e.address + i}];
    }
    if (e.code) {
      // A device fails a read for the macro as it did by an exception or by silence (a timeout).
      const int failure = *e.code == kModbusTimeout ? 0 : modbus_exception_for(*e.code);
      const bool replayed = e.kind == EventKind::kRead && (failure > 0 || *e.code == kModbusTimeout);
      if (e.kind == EventKind::kRead && !replayed) count_event(&failed_reads_, e.line);
      if (replayed && failure == 0) count_event(&timeouts_, e.line);
      // A failed request says the same of each address it covered, so a failed read of 10
      // addresses adds 10 sightings. Where nothing can be replayed, indexing still creates the
      // address, which then starts at 0.
      for (int i = 0; i < e.count; ++i) {
        std::vector<Sighting>& sightings = history.addresses[{e.table, e.address + i}];
        if (replayed) sightings.push_back(Sighting{e.t_ms, 0, false, failure});
      }
      return;
    }
    for (size_t i = 0; i < e.values.size(); ++i) {
      // Consecutive addresses from the first: [7, 8] at address 100 gives 7 to 100 and 8 to 101.
      // The last field marks values that a write put there.
      history.addresses[{e.table, e.address + static_cast<int>(i)}].push_back(
          Sighting{e.t_ms, e.values[i], e.kind == EventKind::kDeviceWrite});
    }
  }

  static std::string reads_text(size_t n) { return std::to_string(n) + (n == 1 ? " read" : " reads"); }

  static void count_event(std::pair<int, size_t>* counted, int line) {
    // 0 means that no line has been noted yet, so only the first one is kept.
    if (counted->first == 0) counted->first = line;
    ++counted->second;
  }

  // Tells the user what the replay cannot repeat, one note per kind with its count and first line,
  // so that differences from these causes can be recognised.
  void note_unreplayed() {
    const auto note = [&](EventKind kind, const std::string& what) {
      const auto it = unreplayed_.find(kind);
      if (it == unreplayed_.end()) return;
      plan_.notes.push_back(where(it->second.first) + ": " + std::to_string(it->second.second) + " " + what +
                            " (the first here) are not replayed: the replay has no partner that sends them at their times");
    };
    note(EventKind::kCanIn, "CAN frames received");
    note(EventKind::kBytesIn, "receipts of bytes on ports and sockets");
    if (failed_reads_.second > 0) {
      plan_.notes.push_back(where(failed_reads_.first) + ": " + reads_text(failed_reads_.second) +
                            " that failed otherwise than by a timeout or an exception of the device (the first " +
                            "here) are replayed as reads of the value recorded before");
    }
    // Only a session on the wall clock spent real time on these waits, so only there do the run
    // ends shift.
    if (timeouts_.second > 0 && recording_.header.clock == "wall") {
      plan_.notes.push_back(where(timeouts_.first) + ": " + reads_text(timeouts_.second) +
                            " that timed out (the first here) wait the device's timeout_ms in the replay too, " +
                            "but on its virtual clock that takes no session time: the runs that waited end earlier than recorded");
    }
  }

  // Names from the recording go through comment_text() in comments and toml_string() in values, so
  // a line break in one cannot end a comment and turn the rest into TOML.
  void write_header(std::ostream& out, const std::string& project_key) {
    const RecordingHeader& h = recording_.header;
    plan_.case_name = "replay of " + recording_.file;
    out << "# " << comment_text(recording_.file) << " as a case over time: a `panelsim " << comment_text(h.command)
        << "` session on the " << comment_text(h.clock) << " clock, started " << comment_text(h.started_utc) << ".\n"
        << "# Written by panelsim replay --to-scenario; edit it as any scenario file (docs/replay.md says\n"
        << "# where each part comes from). The case runs on virtual time.\n"
        << "project = " << toml_string(project_key) << "\n\n"
        << "[[case]]\n"
        << "name = " << toml_string(plan_.case_name) << "\n";
  }

  // Writes one simulated device per device of the recording. Each address is followed through its
  // sightings by itself; the resulting changes are collected by millisecond across addresses and
  // written in ascending order.
  void write_peers(std::ostream& out) {
    for (auto& [device, history] : devices_) {
      TableValues first;
      std::map<int64_t, Change> changes;
      for (auto& [key, sightings] : history.addresses) {
        const auto& [table, address] = key;
        // An address that no read saw before a write: what it held is unknown, 0 then.
        uint16_t value = !sightings.empty() && !sightings.front().written ? sightings.front().value : 0;
        // Also set when the first sighting is a failed read: the address then starts with 0, and
        // the failure follows as a change at 0 ms, before the read.
        first[table][address] = value;
        std::optional<double> last_old;  // the last time the device was seen holding `value`
        int failing = -1;                // the failure it answered since then, if any
        // The earliest time that the recording allows: just after the last read of the old state,
        // but not after the millisecond of the read that saw the new one: when both fall in one
        // millisecond (two runs in quick succession), the change lands in it, for every address.
        const auto change_after_last_old = [&](double seen_ms) -> Change& {
          // With the old value last seen at 100.6 and the new one at 250.2, the change falls at
          // min(101, 250) = 101. With 100.2 and 100.7 it falls at min(101, 100) = 100, so that it
          // is not later than the read that needs it.
          const int64_t after_old = last_old ? static_cast<int64_t>(std::floor(*last_old)) + 1 : 0;
          Change& change = changes[std::min(after_old, static_cast<int64_t>(std::floor(seen_ms)))];
          // Several addresses can share a change; the earliest read is kept for the comment. The
          // test for emptiness is needed because a new Change has 0 there, which no time would
          // undercut.
          if ((change.values.empty() && change.failures.empty()) || seen_ms < change.seen_ms) change.seen_ms = seen_ms;
          return change;
        };
        for (const Sighting& s : sightings) {
          // No change is written for it, because the replay's own write brings the value: after a
          // read of 5 and a write of 9, a read of 9 adds nothing and a read of 12 adds a change.
          // `failing` is left alone, so a later good read still ends the failure.
          if (s.written) {
            value = s.value;
          } else if (s.failure >= 0 && s.failure != failing) {
            Change& change = change_after_last_old(s.t_ms);
            change.failures[table][address] = s.failure;
            // Keeps the address out of the values if an earlier sighting put it into this same
            // millisecond.
            change.values[table].erase(address);
            failing = s.failure;
          } else if (s.failure < 0 && (failing >= 0 || s.value != value)) {
            // After a failure even the old value is a change, as the device has to be told to
            // answer again.
            Change& change = change_after_last_old(s.t_ms);
            change.values[table][address] = s.value;
            change.failures[table].erase(address);
            failing = -1;
            value = s.value;
          }
          // Reads, failures and writes alike move the lower bound, so the next change cannot fall
          // before a sighting that it would contradict.
          last_old = s.t_ms;
        }
      }
      out << "\n# The Modbus device " << comment_text(device) << " as the recording read it (lines " << history.first_line
          << "-" << history.last_line << "): at first the values read\n"
          << "# first, then each later value from just after the last read that still saw the one before.\n"
          << "[[case.peer]]\n"
          << "kind = \"modbus\"\n"
          << "device = " << toml_string(device) << "\n";
      const std::string map = tables_text(first);
      // TOML takes no empty map: a device that the recording only wrote holds what was written.
      if (!map.empty()) {
        for (const ModbusTable table : kTables) {
          if (first.count(table) != 0) out << modbus_table_name(table) << " = " << map_text(first[table]) << "\n";
        }
      }
      if (!changes.empty()) {
        out << "changes = [\n";
        for (const auto& [at, change] : changes) {
          std::string parts = tables_text(change.values);
          const std::string failures = failures_text(change.failures);
          if (!failures.empty()) parts += (parts.empty() ? "" : ", ") + failures;
          out << "  { at_ms = " << at << ", " << parts << " },   # read at " << ms_text(change.seen_ms) << "\n";
        }
        out << "]\n";
      }
      // Gives a device that was only read an empty list: no write to it is expected.
      plan_.device_writes[device];
    }
  }

  void write_steps(std::ostream& out) {
    out << "\n# The writes from outside (the page, the API, --at) and the runs by hand, each at its time.\n";
    int64_t now = 0;
    // Turns times into differences and does nothing when no time passes: steps at 500 and 1200 are
    // written as advances of 500 and 700.
    const auto advance = [&](int64_t to) {
      if (to <= now) return;
      out << "[[case.step]]\nadvance_ms = " << to - now << "\n";
      now = to;
      ++plan_.step_count;
    };
    // No increment here: the branch for a run and the loop over the writes both move `i` on.
    for (size_t i = 0; i < writes_.size();) {
      const int64_t at = session_ms(writes_[i]->t_ms);
      // Times are rounded, so an event shortly before a cut can land past the end. With a cut at
      // 5000 the end is 4999, and a write at 4999.8 rounds to 5000 and is left out.
      if (at > plan_.end_ms) break;
      advance(at);
      if (writes_[i]->kind == EventKind::kRunStart) {
        out << "[[case.step]]\nrun = " << toml_string(writes_[i]->macro) << "   # line " << writes_[i]->line
            << ": run by hand at " << ms_text(writes_[i]->t_ms) << "\n";
        ++plan_.step_count;
        ++i;
        continue;
      }
      out << "[[case.step]]\nwrite = [\n";
      // Gathers neighbouring writes of one millisecond into a single step. A run by hand ends the
      // group even within that millisecond, so writes before and after it keep their order.
      for (; i < writes_.size() && session_ms(writes_[i]->t_ms) == at && writes_[i]->kind == EventKind::kWrite; ++i) {
        const RecordedEvent& e = *writes_[i];
        std::string item = e.written.area + ":" + std::to_string(e.written.index) + "=";
        // Values are joined behind area and index: "7" and "8" from index 4 of an area `a` give
        // "a:4=7,8".
        for (size_t v = 0; v < e.written.values.size(); ++v) item += (v == 0 ? "" : ",") + e.written.values[v];
        out << "  " << toml_string(item) << ",   # line " << e.line << ": from " << comment_text(e.source) << " at "
            << ms_text(e.t_ms) << "\n";
      }
      out << "]\n";
      ++plan_.step_count;
    }
    // Lets the rest of the session pass, so that runs started after the last write happen before
    // the step that checks them.
    advance(plan_.end_ms);
    out << "\n# Each macro's runs as the recording has them: the trigger, the start and the end within\n"
        << "# tolerance_ms, and what the run returned or how it stopped; a run without end_ms was still\n"
        << "# running when the session ended.\n"
        << "[[case.step]]\n"
        << "tolerance_ms = " << plan_.tolerance_ms << "\n"
        << "[case.step.run_times]\n";
    ++plan_.step_count;
    for (const auto& [macro, runs] : plan_.runs) {
      // Written as an empty list and not left out, so that the case also says which macros must
      // not run.
      if (runs.empty()) {
        out << toml_key(macro) << " = []\n";
        continue;
      }
      out << toml_key(macro) << " = [\n";
      for (const RecordedRun& run : runs) {
        out << "  { start_ms = " << run.start_ms;
        // Fields that the recording does not have are omitted, so a run without an end is expected
        // to be still going.
        if (run.end_ms) out << ", end_ms = " << *run.end_ms;
        out << ", cause = " << toml_string(run.cause);
        if (run.result) out << ", result = " << *run.result;
        if (!run.stopped.empty()) out << ", stopped = " << toml_string(run.stopped);
        out << " },   # run " << run.run << ", line " << run.line << "\n";
      }
      out << "]\n";
    }
  }

  void write_expect(std::ostream& out, bool whole) {
    out << "\n[case.expect]\n";
    // Needs both a recording that was not cut and its end event, which carries the registers.
    if (whole && recording_.end) {
      out << "# The session's own registers that changed, at their values at the end (line " << recording_.end->line
          << ").\nregisters = [\n";
      for (const AreaValues& values : recording_.end->registers) {
        // take() passes over the end event, so its areas are checked here, with the same kind of
        // message.
        if (find_area(values.area) == nullptr) fail(*recording_.end, "the project has no area " + input_excerpt(values.area));
        std::string item = values.area + ":" + std::to_string(values.index) + "=";
        for (size_t v = 0; v < values.values.size(); ++v) item += (v == 0 ? "" : ",") + values.values[v];
        out << "  " << toml_string(item) << ",\n";
        // Counts registers, not entries: one entry with three values adds 3.
        plan_.end_register_count += values.values.size();
      }
      out << "]\n";
    }
    if (!failures_.empty()) {
      out << "# The requests that failed in the recorded runs.\nfailures = [";
      for (size_t i = 0; i < failures_.size(); ++i) out << (i == 0 ? "" : ", ") << toml_string(failures_[i]);
      out << "]\n";
    }
    // Written whenever the recording touches a device, even without a single write; the empty list
    // then says that none is expected.
    if (!devices_.empty()) {
      out << "# Every write to the devices, each device's in order: the runs', and those from outside to a\n"
          << "# device's area.\nmodbus_writes = [\n";
      for (const auto& [device, writes] : plan_.device_writes) {
        for (const RecordedDeviceWrite& w : writes) {
          out << "  { device = " << toml_string(device) << ", table = \"" << modbus_table_name(w.table)
              << "\", address = " << w.address << ", values = " << list_text(w.values);
          // Left out when the recording does not name it; compare_writes() then accepts whichever
          // function the replay used.
          if (w.function) out << ", function = " << *w.function;
          out << " },   # line " << w.line << ": by " << (w.macro.empty() ? "a write from outside" : comment_text(w.macro))
              << " at " << ms_text(w.t_ms) << "\n";
        }
      }
      out << "]\n";
    }
    if (!sent_.empty()) {
      out << "# The bytes the runs sent, each channel's in order.\nsent = [\n";
      for (const auto& [channel, hex] : sent_) {
        // The channel goes in unquoted because channel_key() already made it a `port = ...` or
        // `socket = ...` pair.
        out << "  { " << channel << ", hex = " << toml_string(hex) << " },   # from line " << sent_line_[channel] << "\n";
      }
      out << "]\n";
    }
    if (!frames_.empty()) {
      out << "# The CAN frames the runs sent, in order.\ncan_sent = [\n";
      for (const std::string& frame : frames_) out << "  " << toml_string(frame) << ",\n";
      out << "]\n";
    }
  }

  const Recording& recording_;
  const Project& project_;
  ReplayPlan plan_;
  std::map<int, std::pair<std::string, size_t>> run_index_;  // run -> its macro and index there
  std::map<std::string, DeviceHistory> devices_;
  // Points into recording_.events, so nothing is copied and the events must stay where they are
  // until the steps are written.
  std::vector<const RecordedEvent*> writes_;  // the outside writes and the runs by hand, in time order
  std::vector<std::string> failures_;
  std::map<std::string, std::string> sent_;  // channel -> hex
  std::map<std::string, int> sent_line_;
  std::vector<std::string> frames_;
  std::map<EventKind, std::pair<int, size_t>> unreplayed_;  // the first line, the count
  std::pair<int, size_t> failed_reads_{0, 0};  // the first line, the count
  std::pair<int, size_t> timeouts_{0, 0};
};

}  // namespace

// The builder lives for this one call; the plan returned owns its text and lists. Throws
// RecordingError when the recording does not fit the project.
ReplayPlan plan_replay(const Recording& recording, const Project& project, const std::string& project_key,
                       int64_t tolerance_ms) {
  return PlanBuilder(recording, project, tolerance_ms).build(project_key);
}

}  // namespace panelsim::replay
