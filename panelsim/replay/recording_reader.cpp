/*
 * Turns a recording file into a Recording in one pass, holding the text of one line at a time.
 * LineSource cuts the file into bounded lines, each is parsed as JSON, and a LineReader over that
 * object checks and fetches its keys, throwing a RecordingError that names the line. The first
 * line must be the header; the others are events, whose kind is settled before read_event picks
 * the fields to read. Times may not go back, and no further event may follow the end line. A
 * session that stopped early gives a warning instead of an error.
 */
#include "panelsim/replay/recording_reader.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "panelsim/text/input_excerpt.h"
#include "panelsim/text/nearest_name.h"

namespace panelsim::replay {
namespace {

using nlohmann::json;

// The kinds that read_recording matches "e" against and offers as suggestions; a kind left out of
// this list is refused as unknown.
constexpr EventKind kKinds[] = {EventKind::kRead,     EventKind::kWrite,       EventKind::kCanIn,
                                EventKind::kBytesIn,  EventKind::kRunStart,    EventKind::kDeviceWrite,
                                EventKind::kBytesOut, EventKind::kCanOut,      EventKind::kRunEnd,
                                EventKind::kEnd};

// Lines of a file, each at most kMaxRecordingLineBytes, read through a buffer of its own.
class LineSource {
 public:
  explicit LineSource(const std::filesystem::path& path) : file_(std::fopen(path.c_str(), "rb"), &std::fclose) {}
  bool open() const { return file_ != nullptr; }
  // The first bytes of the file (up to `size`), read ahead and still to come from next().
  std::string_view head(size_t size) {
    // Fills the buffer only while nothing has been read, and leaves at_ at 0 so that next() starts
    // with these same bytes. The returned view points into the buffer and holds until next()
    // refills it.
    if (at_ == 0 && size_ == 0) size_ = std::fread(buffer_, 1, sizeof buffer_, file_.get());
    return std::string_view(buffer_, std::min(size, size_));
  }
  // False at the end. `ended` says whether the line ended with '\n'; `too_long` that it was cut at
  // the bound.
  bool next(std::string* line, bool* ended, bool* too_long) {
    line->clear();
    *ended = false;
    *too_long = false;
    // A line may span several buffers: each round appends the piece up to the newline or the
    // buffer's end, then refills.
    for (;;) {
      if (at_ == size_) {
        size_ = std::fread(buffer_, 1, sizeof buffer_, file_.get());
        at_ = 0;
        // At the end of the file, text without a newline still counts as a line, with `ended`
        // false; the call after it finds nothing and returns false.
        if (size_ == 0) return !line->empty();
      }
      const char* start = buffer_ + at_;
      const void* newline = std::memchr(start, '\n', size_ - at_);
      const size_t take = newline == nullptr ? size_ - at_ : static_cast<size_t>(static_cast<const char*>(newline) - start);
      // Tested before appending, so `line` never grows past the bound. The position does not move
      // on, so the caller has to stop here: another call would start in the middle of the same
      // line.
      if (line->size() + take > kMaxRecordingLineBytes) {
        *too_long = true;
        return true;
      }
      line->append(start, take);
      at_ += take;
      if (newline != nullptr) {
        // Steps over the newline, which is not part of the line.
        ++at_;
        *ended = true;
        return true;
      }
    }
  }

 private:
  std::unique_ptr<FILE, int (*)(FILE*)> file_;
  char buffer_[1 << 16];
  size_t at_ = 0;
  size_t size_ = 0;
};

// The checks of one line's keys, each failing with the line.
class LineReader {
 public:
  // The file name and the JSON object are held by reference, so both must outlive the reader.
  // `what` is the subject of its messages, such as "the header".
  LineReader(const std::string& file, int line, const json& object, std::string what)
      : file_(file), line_(line), object_(object), what_(std::move(what)) {}

  // Being noreturn, it lets need() use its iterator and read_table() end without a return after a
  // call to it.
  [[noreturn]] void fail(const std::string& message) const {
    throw RecordingError(file_ + ":" + std::to_string(line_) + ": " + message);
  }
  bool has(const char* key) const { return object_.contains(key); }
  const json& need(const char* key) const {
    const auto it = object_.find(key);
    if (it == object_.end()) fail(what_ + " needs \"" + key + "\"");
    return *it;
  }
  std::string string(const char* key) const {
    const json& value = need(key);
    if (!value.is_string()) fail("\"" + std::string(key) + "\" of " + what_ + " is no string: " + shown(value));
    return value.get<std::string>();
  }
  int64_t integer(const char* key, int64_t lowest, int64_t highest) const { return integer_of(need(key), key, lowest, highest); }
  // JSON integers above INT64_MAX are held unsigned and would turn negative in the conversion
  // below, so they are refused first. A number written with a fraction, even 1.0, is no integer
  // here.
  int64_t integer_of(const json& value, const std::string& key, int64_t lowest, int64_t highest) const {
    if (!value.is_number_integer() || (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t{INT64_MAX})) {
      fail("\"" + key + "\" of " + what_ + " is no integer: " + shown(value));
    }
    const int64_t n = value.get<int64_t>();
    if (n < lowest || n > highest) {
      fail("\"" + key + "\" of " + what_ + " is " + std::to_string(n) + ", outside " + std::to_string(lowest) + ".." +
           std::to_string(highest));
    }
    return n;
  }
  // Only a missing key gives nullopt; a key with a wrong value, null included, fails. The bounds
  // have to lie within int, as the result is cast to it.
  std::optional<int> optional_integer(const char* key, int64_t lowest, int64_t highest) const {
    if (!has(key)) return std::nullopt;
    return static_cast<int>(integer(key, lowest, highest));
  }
  bool boolean(const char* key) const {
    const json& value = need(key);
    if (!value.is_boolean()) fail("\"" + std::string(key) + "\" of " + what_ + " is no true or false: " + shown(value));
    return value.get<bool>();
  }
  const json& array(const char* key) const {
    const json& value = need(key);
    if (!value.is_array()) fail("\"" + std::string(key) + "\" of " + what_ + " is no list: " + shown(value));
    return value;
  }
  // Returns the digits as written, not decoded: two characters stand for one byte, which the
  // length limit in read_frame counts on.
  std::string hex(const char* key) const {
    std::string text = string(key);
    if (text.size() % 2 != 0) fail("\"" + std::string(key) + "\" of " + what_ + " has an odd number of hex digits");
    for (size_t i = 0; i < text.size(); ++i) {
      // The cast keeps bytes above 127 from reaching isxdigit as negative values, for which it is
      // undefined.
      if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
        fail("\"" + std::string(key) + "\" of " + what_ + ": character " + std::to_string(i + 1) + " is no hex digit");
      }
    }
    return text;
  }
  // A value as the line writes it: a string quoted, anything else as JSON, cut short.
  static std::string shown(const json& value) {
    return value.is_string() ? input_excerpt(value.get<std::string>()) : bounded_text(value.dump(), kExcerptCharacters);
  }
  // The checks of an object inside this line's.
  LineReader inner(const json& object, std::string what) const { return LineReader(file_, line_, object, std::move(what)); }

 private:
  const std::string& file_;
  int line_;
  const json& object_;
  std::string what_;
};

ModbusTable read_table(const LineReader& r) {
  const std::string name = r.string("table");
  for (ModbusTable table : {ModbusTable::kHolding, ModbusTable::kInput, ModbusTable::kCoils, ModbusTable::kDiscrete}) {
    if (name == modbus_table_name(table)) return table;
  }
  r.fail("\"table\" is " + input_excerpt(name) + ": one of holding, input, coils, discrete" +
         did_you_mean(name, {"holding", "input", "coils", "discrete"}));
}

std::vector<uint16_t> read_device_values(const LineReader& r, ModbusTable table) {
  std::vector<uint16_t> values;
  for (const json& value : r.array("values")) {
    // The table sets the range: a bit table takes 0 or 1, a register table a full 16-bit value.
    // That is why read_device_access reads the table before the values.
    values.push_back(static_cast<uint16_t>(r.integer_of(value, "values", 0, is_bit_table(table) ? 1 : 65535)));
  }
  if (values.empty()) r.fail("\"values\" is empty: a read or write has at least one value");
  return values;
}

// A read or a device write: the device's addresses, with the values or the failure code.
void read_device_access(const LineReader& r, RecordedEvent* e) {
  e->device = r.string("device");
  e->table = read_table(r);
  e->address = static_cast<int>(r.integer("address", 0, 65535));
  e->code = r.optional_integer("code", INT32_MIN, INT32_MAX);
  // Values, when there are any, give the count. A failed access has none and must state its count
  // along with the code.
  if (r.has("values")) {
    e->values = read_device_values(r, e->table);
    e->count = static_cast<int>(e->values.size());
  } else if (e->code) {
    e->count = static_cast<int>(r.integer("count", 1, 65536));
  } else {
    // Reached only when "values" is missing, so this call throws the message for the missing key.
    r.need("values");
  }
  // The sum is one past the last address: 65535 with a count of 1 gives 65536 and passes, with a
  // count of 2 it fails.
  if (int64_t{e->address} + e->count > 65536) r.fail("the addresses run past 65535");
}

std::vector<std::string> read_value_texts(const LineReader& r, const json& list) {
  std::vector<std::string> values;
  for (const json& value : list) {
    if (!value.is_number()) r.fail("\"values\" holds " + LineReader::shown(value) + ", which is no number");
    // The JSON text keeps integers and floats apart: 1 stays "1" and 1.0 stays "1.0".
    values.push_back(value.dump());
  }
  if (values.empty()) r.fail("\"values\" is empty");
  return values;
}

// Serves both a "write" event and each item of the end line's registers.
AreaValues read_area_values(const LineReader& r) {
  AreaValues values;
  values.area = r.string("area");
  values.index = static_cast<uint32_t>(r.integer("index", 0, UINT32_MAX));
  values.values = read_value_texts(r, r.array("values"));
  return values;
}

void read_bytes(const LineReader& r, RecordedEvent* e) {
  e->data = r.hex("data");
  // When both keys are there, the port is taken and the socket is not looked at.
  if (r.has("port")) {
    e->port = static_cast<int>(r.integer("port", 0, INT32_MAX));
  } else if (r.has("socket")) {
    e->socket = r.string("socket");
  } else {
    r.fail("a \"" + std::string(event_kind_name(e->kind)) + "\" event needs \"port\" or \"socket\"");
  }
}

void read_frame(const LineReader& r, RecordedEvent* e) {
  e->extended = r.boolean("extended");
  // "extended" is read first because it sets the limit: 29 bits for an extended identifier, 11
  // bits for a standard one.
  e->id = static_cast<uint32_t>(r.integer("id", 0, e->extended ? 0x1FFFFFFF : 0x7FF));
  e->data = r.hex("data");
  // 16 hex digits are 8 bytes.
  if (e->data.size() > 16) r.fail("\"data\" of a CAN frame holds at most 8 bytes");
}

// Fills the fields of the kind already set in `e`; the line number and time are the caller's to
// set.
void read_event(const LineReader& r, RecordedEvent* e) {
  switch (e->kind) {
    case EventKind::kRead:
      read_device_access(r, e);
      break;
    case EventKind::kDeviceWrite:
      read_device_access(r, e);
      e->function = r.optional_integer("function", 1, 127);
      break;
    case EventKind::kWrite:
      e->source = r.string("source");
      e->written = read_area_values(r);
      break;
    case EventKind::kCanIn:
    case EventKind::kCanOut:
      read_frame(r, e);
      break;
    case EventKind::kBytesIn:
    case EventKind::kBytesOut:
      read_bytes(r, e);
      break;
    case EventKind::kRunStart:
      e->macro = r.string("macro");
      e->cause = r.string("cause");
      break;
    case EventKind::kRunEnd:
      e->macro = r.string("macro");
      // "result" wins over "stopped" when a line has both.
      if (r.has("result")) {
        e->result = static_cast<int>(r.integer("result", INT32_MIN, INT32_MAX));
      } else if (r.has("stopped")) {
        e->stopped = r.string("stopped");
      } else {
        r.fail("a \"run_end\" event needs \"result\" or \"stopped\"");
      }
      // The list is required even when nothing failed; it is then empty.
      for (const json& failed : r.array("failed")) {
        if (!failed.is_string()) r.fail("\"failed\" holds " + LineReader::shown(failed) + ", which is no COMMAND:CODE text");
        e->failed.push_back(failed.get<std::string>());
      }
      break;
    case EventKind::kEnd:
      for (const json& item : r.array("registers")) {
        if (!item.is_object()) r.fail("\"registers\" holds " + LineReader::shown(item) + ", which is no {area, index, values}");
        e->registers.push_back(read_area_values(r.inner(item, "an item of \"registers\"")));
      }
      if (r.has("dropped")) {
        const json& dropped = r.need("dropped");
        if (!dropped.is_object()) r.fail("\"dropped\" is " + LineReader::shown(dropped) + ", not the counts of the kinds");
        for (const auto& [kind, count] : dropped.items()) {
          const int64_t n = r.integer_of(count, "dropped." + kind, 0, INT64_MAX);
          // Zero counts are left out, so read_recording can take a non-empty list as a sign that
          // events are missing.
          if (n > 0) e->dropped.emplace_back(kind, n);
        }
      }
      break;
  }
  // A "device_write" without "run" is a write from outside to a device's area.
  const bool by_a_run = e->kind == EventKind::kRunStart || e->kind == EventKind::kRunEnd ||
                        e->kind == EventKind::kBytesOut || e->kind == EventKind::kCanOut;
  // For these kinds a missing run is an error; for the others it leaves `run` empty.
  if (by_a_run) {
    e->run = static_cast<int>(r.integer("run", 1, INT32_MAX));
  } else {
    e->run = r.optional_integer("run", 1, INT32_MAX);
  }
}

RecordingHeader read_header(const LineReader& r) {
  RecordingHeader h;
  // The version comes before the other keys, so a file of another version is refused for that and
  // not for a key that differs.
  const json& version = r.need("version");
  if (!version.is_number_integer() || version.get<int64_t>() != kRecordingVersion) {
    r.fail("version " + LineReader::shown(version) + " of the recording format: this panelsim reads version " +
           std::to_string(kRecordingVersion));
  }
  h.command = r.string("command");
  h.project = r.string("project");
  h.project_sha256 = r.string("project_sha256");
  h.clock = r.string("clock");
  if (h.clock != "wall" && h.clock != "virtual") r.fail("\"clock\" is " + input_excerpt(h.clock) + ": \"wall\" or \"virtual\"");
  h.started_utc = r.string("started_utc");
  h.limit_bytes = static_cast<uint64_t>(r.integer("limit_bytes", 0, INT64_MAX));
  return h;
}

std::string time_text(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", ms);
  return text;
}

}  // namespace

// One table of names for both reading and messages: read_recording finds a kind by comparing "e"
// with these strings.
const char* event_kind_name(EventKind kind) {
  switch (kind) {
    case EventKind::kRead: return "read";
    case EventKind::kWrite: return "write";
    case EventKind::kCanIn: return "can_in";
    case EventKind::kBytesIn: return "bytes_in";
    case EventKind::kRunStart: return "run_start";
    case EventKind::kDeviceWrite: return "device_write";
    case EventKind::kBytesOut: return "bytes_out";
    case EventKind::kCanOut: return "can_out";
    case EventKind::kRunEnd: return "run_end";
    case EventKind::kEnd: return "end";
  }
  return "?";
}

// Times never go back in a recording that was read, so the last event's time is also the latest.
// Without any event the result is 0.
double Recording::end_ms() const {
  if (end) return end->t_ms;
  return events.empty() ? 0.0 : events.back().t_ms;
}

Recording read_recording(const std::filesystem::path& path, const std::string& shown_name) {
  Recording recording;
  recording.file = shown_name;
  // The readers below keep a reference to this name, which lives as long as `recording` does.
  const std::string& file = recording.file;
  LineSource source(path);
  if (!source.open()) throw RecordingError(file + ": cannot read it: " + std::strerror(errno));
  // A file of anything but JSON objects fails here, before a line of it is read: a gigabyte
  // without a line end costs no more than its first bytes.
  const std::string_view head = source.head(32);
  const size_t first = head.find_first_not_of(" \t\r\n");
  // Leading white space is let through. A head with nothing else in it passes too: the loop then
  // judges the line, and an empty file is caught after it.
  if (first != std::string_view::npos && head[first] != '{') {
    throw RecordingError(file + ":1: not a panelsim recording: it starts with " + bytes_excerpt(head) +
                         ", not a JSON object");
  }
  std::string text;
  bool ended = false;
  bool too_long = false;
  int line = 0;
  double last_ms = 0;
  int last_line = 0;
  while (source.next(&text, &ended, &too_long)) {
    ++line;
    const std::string where = file + ":" + std::to_string(line) + ": ";
    if (too_long) {
      throw RecordingError(where + (line == 1 ? "not a panelsim recording: " : "") + "the line is longer than " +
                           std::to_string(kMaxRecordingLineBytes >> 20) + " MiB");
    }
    // With exceptions turned off, bad JSON comes back as a discarded value, so the cases below can
    // tell a cut line from junk.
    json object = json::parse(text, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
      // Only the file's last line can lack its newline, so `ended` tells a cut line from a broken
      // one in the middle. A cut first line is still an error, as there is no header to go by. A
      // complete object without a newline is read as usual.
      if (!ended && line > 1) {  // what a killed session leaves: the rest of the file is there
        recording.warnings.push_back(where + "the last line is cut short (the session was killed while writing it?); " +
                                     "the replay ends at line " + std::to_string(line - 1));
        break;
      }
      throw RecordingError(where + (line == 1 ? "not a panelsim recording: the first line is no JSON object: "
                                              : "no JSON object: ") +
                           input_excerpt(text));
    }
    if (line == 1) {
      const LineReader r(file, line, object, "the header");
      if (!object.contains("recording") || object["recording"] != "panelsim") {
        r.fail("not a panelsim recording: the first line is no header {\"recording\": \"panelsim\", ...}");
      }
      recording.header = read_header(r);
      continue;
    }
    // Checked before the event is read, so a second end line is refused as well.
    if (recording.end) throw RecordingError(where + "a line after the end line (line " + std::to_string(recording.end->line) + ")");
    // The kind is not known yet, so this reader speaks of "an event"; once it is, a second reader
    // over the same object names the kind.
    const LineReader top(file, line, object, "an event");
    const std::string kind_name = top.string("e");
    RecordedEvent e;
    e.line = line;
    bool known = false;
    for (EventKind kind : kKinds) {
      if (kind_name == event_kind_name(kind)) {
        e.kind = kind;
        known = true;
      }
    }
    if (!known) {
      std::vector<std::string_view> names;
      for (EventKind kind : kKinds) names.push_back(event_kind_name(kind));
      top.fail("unknown event \"e\": " + input_excerpt(kind_name) + did_you_mean(kind_name, names));
    }
    const LineReader r(file, line, object, "a \"" + kind_name + "\" event");
    const json& t = r.need("t_ms");
    if (!t.is_number() || !std::isfinite(t.get<double>()) || t.get<double>() < 0) {
      r.fail("\"t_ms\" is " + LineReader::shown(t) + ": a session time in ms, 0 or more");
    }
    e.t_ms = t.get<double>();
    // Equal times are allowed: several events may share one moment.
    if (e.t_ms < last_ms) {
      r.fail("\"t_ms\" goes back: " + time_text(e.t_ms) + " ms, after " + time_text(last_ms) + " ms at line " +
             std::to_string(last_line));
    }
    last_ms = e.t_ms;
    last_line = line;
    // Needs e.kind set, as it chooses the fields by it.
    read_event(r, &e);
    if (e.kind == EventKind::kEnd) {
      // For counts of 5 "read" and 2 "can_in" the warning says 7 event lines and lists "can_in 2,
      // read 5", since the JSON library sorts keys by name.
      if (!e.dropped.empty()) {
        std::string counts;
        int64_t all = 0;
        for (const auto& [kind, n] : e.dropped) {
          counts += (counts.empty() ? "" : ", ") + kind + " " + std::to_string(n);
          all += n;
        }
        recording.warnings.push_back(where + "the session left out " + std::to_string(all) + " event lines at its " +
                                     "size limit (" + counts + "): the replay has only what was written, and differs " +
                                     "where the rest is missing");
      }
      // The end line is kept apart from the events, and its presence is what the check for later
      // lines looks at.
      recording.end = std::move(e);
    } else {
      recording.events.push_back(std::move(e));
    }
  }
  if (line == 0) throw RecordingError(file + ": not a panelsim recording: the file is empty");
  // Without an end line, the only warning there can be is the one about a cut last line, which
  // already says where the replay ends; a second one would repeat it.
  if (!recording.end && recording.warnings.empty()) {
    recording.warnings.push_back(file + ": no end line (the session was killed?); the replay ends at line " +
                                 std::to_string(line) + ", and checks no registers at the end");
  }
  return recording;
}

}  // namespace panelsim::replay
