/*
 * Turns the callbacks of a running session into recording lines, all written through one
 * RecordingFile. The constructor writes the header, attach() hooks into one simulator at a time,
 * and finish() writes the end line before it lets go. Between run_started() and end_run() the
 * shared run number is nonzero, which is how byte, CAN and Modbus lines are tied to a run and how
 * failed requests are gathered for its end line. Sockets are followed from open or accept to
 * close, so that their bytes can be named by host and port.
 */
#include "panelsim/recording/session_recorder.h"

#include <cctype>
#include <cstring>
#include <stdexcept>

#include "macro_runtime/service_records.h"
#include "panelsim/commands/command_catalog.h"
#include "panelsim/dispatch/record_words.h"
#include "panelsim/dispatch/run_fiber.h"
#include "panelsim/errors/error_codes.h"
#include "panelsim/io/can_bus.h"
#include "panelsim/recording/project_hash.h"
#include "panelsim/registers/register_values.h"
#include "panelsim/session/run_report.h"
#include "panelsim/text/shown_path.h"

namespace panelsim::recording {
namespace {

// "2027-01-04T05:00:00.000Z"
std::string utc_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  gmtime_r(&now.tv_sec, &utc);
  char text[40];
  const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  // strftime stops at whole seconds, so the milliseconds are appended where it ended. The division
  // truncates: 123456789 ns gives ".123Z", and the result stays within three digits.
  std::snprintf(text + length, sizeof text - length, ".%03ldZ", now.tv_nsec / 1000000);
  return text;
}

// Two lowercase digits a byte, high half first: 0x1F becomes "1f". A count of 0 gives an empty
// string.
std::string hex_of(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * count);
  for (size_t i = 0; i < count; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0xF];
  }
  return hex;
}

// The cast is unchecked: Record has to be the parameter type that belongs to outcome.command, and
// outcome.params must not be null, which on_request() tests before its switch.
template <typename Record>
const auto& words_of(const RequestOutcome& outcome) {
  return static_cast<const Record*>(outcome.params)->arg;
}

// A failed request: a code stored, or injected (an injected one was not served).
bool request_failed(const RequestOutcome& outcome) { return outcome.code != 0 || outcome.injected; }

// A frame in the notation "123#11A2" (an identifier of 8 digits is an extended one) as the
// line's fields; a frame that the sender could not send whole ends in " (not acknowledged)".
// The values as given: whole numbers as integers, floats as numbers with a fraction.
Json values_of(const RegisterSet& set) {
  Json values = Json::array();
  for (const RegisterValue& value : set.values) {
    if (value.is_float) {
      values.push_back(value.real);
    } else {
      values.push_back(value.integer);
    }
  }
  return values;
}

// "123#11A2" gives id 291 (0x123), extended false and data "11a2". Without a '#' the whole text is
// taken as the identifier and the data is empty. An identifier that does not start with a hex
// number makes std::stoul throw.
Json frame_fields(const std::string& frame) {
  const size_t hash = frame.find('#');
  const std::string id = frame.substr(0, hash);
  std::string data = hash == std::string::npos ? "" : frame.substr(hash + 1);
  bool acknowledged = true;
  if (const size_t space = data.find(' '); space != std::string::npos) {
    // Look for the remark before the resize cuts it off: "11A2 (not acknowledged)" has its space
    // at 4, so the data keeps its first four characters.
    acknowledged = data.find("not acknowledged", space) == std::string::npos;
    data.resize(space);
  }
  for (char& c : data) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Json fields;
  fields["id"] = std::stoul(id.empty() ? "0" : id, nullptr, 16);
  // Decided by the number of digits, not by the value: "00000123" is extended although its id is
  // also 291.
  fields["extended"] = id.size() > 3;
  fields["data"] = data;
  if (!acknowledged) fields["acknowledged"] = false;
  return fields;
}

// What a request that failed is listed as: "GetMem:kModbusTimeout".
std::string failed_text(const RequestOutcome& outcome) {
  // A negative command number has no entry to look up, so the outcome's own name is used, or an
  // empty one when that is null.
  const std::string command = outcome.command >= 0 ? command_name(outcome.command)
                                                   : (outcome.name != nullptr ? outcome.name : "");
  const char* code = error_code_name(outcome.code);
  // A code without a name is listed as its decimal number, so the entry keeps the form
  // COMMAND:CODE.
  return command + ":" + (code != nullptr ? std::string(code) : std::to_string(outcome.code));
}

}  // namespace

SessionRecorder::SessionRecorder(RecordingFile& file, const RecordingHeader& header) : file_(file) {
  // The hash is taken before anything is written, so a project file that cannot be read throws
  // without leaving a header line in the recording.
  const std::optional<std::string> hash = file_sha256_hex(header.project);
  if (!hash) throw std::runtime_error("--record: cannot read the project file " + shown_path(header.project));
  Json line;
  line["recording"] = kRecordingName;
  line["version"] = kRecordingVersion;
  line["command"] = header.command;
  line["project"] = header.project;
  line["project_sha256"] = *hash;
  line["clock"] = header.virtual_time ? "virtual" : "wall";
  line["started_utc"] = utc_now();
  line["limit_bytes"] = file.limit_bytes();
  if (!header.sets.empty()) {
    Json sets = Json::array();
    for (const RegisterSet& set : header.sets) sets.push_back({{"area", set.area}, {"index", set.index}, {"values", values_of(set)}});
    line["set"] = sets;
  }
  file_.header(line);
}

SessionRecorder::~SessionRecorder() { detach(); }

// Detaches first, so that at most one simulator has this recorder as its Modbus tap. The CAN
// position and the socket names belong to one session and start afresh; the run counter does not,
// so run numbers go on across sessions.
void SessionRecorder::attach(Simulator& simulator, const triggers::Scheduler& scheduler) {
  detach();
  simulator_ = &simulator;
  scheduler_ = &scheduler;
  simulator.dispatcher().add_observer(this);
  simulator.modbus_areas().set_tap(this);
  can_sent_seen_ = 0;
  sockets_.clear();
  if (const CanBusService* can = simulator.find_service<CanBusService>()) {
    // Needs scheduler_ to be set already, because can_in() stamps each line with now_ms().
    for (const InjectedFrame& frame : can->injected()) can_in(frame.text);
  }
}

// Harmless when nothing is attached, so finish(), the destructor and RecorderAttachment can each
// call it without knowing whether another did so before.
void SessionRecorder::detach() {
  if (simulator_ == nullptr) return;
  // The dispatcher goes with its simulator; its links stop telling now.
  simulator_->modbus_areas().set_tap(nullptr);
  simulator_ = nullptr;
  scheduler_ = nullptr;
}

// Without an attached session there is no clock, and lines are stamped 0.
double SessionRecorder::now_ms() const { return scheduler_ != nullptr ? static_cast<double>(scheduler_->now_ms()) : 0; }

void SessionRecorder::outside_write(const char* source, const RegisterSet& set) {
  Json fields;
  fields["source"] = source;
  fields["area"] = set.area;
  fields["index"] = set.index;
  fields["values"] = values_of(set);
  file_.event(now_ms(), EventKind::kWrite, fields);
}

void SessionRecorder::can_in(const std::string& frame) { file_.event(now_ms(), EventKind::kCanIn, frame_fields(frame)); }

// The bus keeps a growing list of sent frames, and can_sent_seen_ marks how far it has been
// recorded: with 3 seen and 5 in the list, frames 3 and 4 are written now. Their time is that of
// this call, not of the sending.
void SessionRecorder::record_can_sent() {
  const CanBusService* can = simulator_ != nullptr ? simulator_->find_service<CanBusService>() : nullptr;
  if (can == nullptr) return;
  const std::vector<std::string> sent = can->sent_frames();
  for (size_t i = can_sent_seen_; i < sent.size(); ++i) {
    Json fields;
    fields["run"] = run_;
    fields.update(frame_fields(sent[i]));
    file_.event(now_ms(), EventKind::kCanOut, fields);
  }
  can_sent_seen_ = sent.size();
}

void SessionRecorder::run_started(const std::string& macro, const std::string& cause, int64_t start_ms) {
  // Incremented before use, so the first run is 1 and 0 stays free to mean that no run is in
  // progress.
  run_ = ++runs_;
  failed_.clear();
  Json fields;
  fields["run"] = run_;
  fields["macro"] = macro;
  fields["cause"] = cause;
  file_.event(static_cast<double>(start_ms), EventKind::kRunStart, fields);
}

// Shared end of a run. A given `stopped` text takes precedence over the outcome; otherwise a run
// that returned lists its result and any other end is described in words.
void SessionRecorder::end_run(const triggers::RunRecord& record, const char* stopped) {
  // Must come before the run_end line and before run_ goes back to 0, so that the frames carry
  // this run's number and stand ahead of its end.
  record_can_sent();
  Json fields;
  fields["run"] = run_;
  fields["macro"] = record.macro;
  if (stopped != nullptr) {
    fields["stopped"] = stopped;
  } else if (record.run.outcome.end == RunEnd::kReturned) {
    fields["result"] = record.run.outcome.result;
  } else {
    fields["stopped"] = describe_end(record.run.outcome);
  }
  fields["failed"] = failed_;
  // Stamped with the scheduler's end time from the record instead of now_ms(), as run_started()
  // does with its start time.
  file_.event(static_cast<double>(record.end_ms), EventKind::kRunEnd, fields);
  run_ = 0;
  failed_.clear();
}

void SessionRecorder::run_ended(const triggers::RunRecord& record) { end_run(record, nullptr); }

void SessionRecorder::run_cut_off(const triggers::RunRecord& record) { end_run(record, kCutOffText); }

// Does two things with each request: notes it as failed for the run in progress, and records the
// bytes it moved. Failures outside a run are not collected, since there is no run_end line to list
// them in.
void SessionRecorder::on_request(const RequestOutcome& outcome) {
  if (run_ != 0 && request_failed(outcome)) failed_.push_back(failed_text(outcome));
  // An injected failure is still listed above, but its request was not served, so its record holds
  // no bytes to log.
  if (outcome.params == nullptr || outcome.injected) return;
  using record_words::address;
  using record_words::integer;
  switch (outcome.command) {
    case kOutport: {
      const auto& words = words_of<OutportParam>(outcome);
      // For the port and socket transfers the answer is the number of bytes moved. Zero or a
      // negative answer is dropped in record_bytes().
      record_bytes(EventKind::kBytesOut, "port", integer(words[0]), address<const uint8_t>(words[1]), outcome.answer);
      break;
    }
    case kInport: {
      const auto& words = words_of<InportParam>(outcome);
      record_bytes(EventKind::kBytesIn, "port", integer(words[0]), address<const uint8_t>(words[1]), outcome.answer);
      break;
    }
    default:
      record_socket_request(outcome);
  }
}

void SessionRecorder::record_socket_request(const RequestOutcome& outcome) {
  using record_words::address;
  using record_words::integer;
  // A handle that is not in sockets_ still gets a usable name: handle 7 becomes "handle 7".
  const auto name_of = [&](MacroWord handle) {
    const auto it = sockets_.find(integer(handle));
    return it != sockets_.end() ? it->second : "handle " + std::to_string(integer(handle));
  };
  switch (outcome.command) {
    case kOpenSocket: {
      const auto& words = words_of<OpenSocketParam>(outcome);
      const char* host = address<const char>(words[0]);
      if (outcome.answer > 0 && host != nullptr) {
        // Assignment replaces an older entry, so a handle number that is given out again takes the
        // name of its new connection.
        sockets_[outcome.answer] = std::string(host) + ":" + std::to_string(integer(words[1]));
      }
      break;
    }
    case kAcceptSocket:
      // The new handle takes over the listener's name; both then have entries of their own, and
      // closing one leaves the other named.
      if (outcome.answer > 0) sockets_[outcome.answer] = name_of(words_of<AcceptSocketParam>(outcome)[0]);
      break;
    case kSendSocket: {
      const auto& words = words_of<SendSocketParam>(outcome);
      record_bytes(EventKind::kBytesOut, "socket", name_of(words[0]), address<const uint8_t>(words[1]), outcome.answer);
      break;
    }
    case kRecvSocket: {
      const auto& words = words_of<RecvSocketParam>(outcome);
      record_bytes(EventKind::kBytesIn, "socket", name_of(words[0]), address<const uint8_t>(words[1]), outcome.answer);
      break;
    }
    case kCloseSocket:
      // A close that failed keeps the entry, so later bytes on that handle are still recorded
      // under its host and port.
      if (!request_failed(outcome)) sockets_.erase(integer(words_of<CloseSocketParam>(outcome)[0]));
      break;
    default:
      break;
  }
}

void SessionRecorder::record_bytes(EventKind kind, const char* link_key, const Json& link, const uint8_t* bytes,
                                   int count) {
  if (count <= 0 || bytes == nullptr) return;  // a failure, a timeout, or a peer that closed
  Json fields;
  // Only outgoing bytes carry the run number; incoming ones are listed without it, even when a run
  // asked for them.
  if (kind == EventKind::kBytesOut && run_ != 0) fields["run"] = run_;
  fields[link_key] = link;
  fields["data"] = hex_of(bytes, static_cast<size_t>(count));
  file_.event(now_ms(), kind, fields);
}

void SessionRecorder::on_transfer(const ModbusTransfer& transfer) {
  // A macro's request is served on the run's stack; a poll on the session's.
  const bool by_run = RunFiber::serving_time() && run_ != 0;
  // A write from outside to a device's area (its "write" line) is a request to the device too: a
  // "device_write" without "run", so that a replay expects it where the stand-in receives it.
  Json fields;
  if (by_run) fields["run"] = run_;
  fields["device"] = transfer.device;
  fields["table"] = modbus_table_name(transfer.table);
  fields["address"] = transfer.address;
  // A write lists its values even when it failed, as they are what was to be sent. A failed read
  // has no values to show, so only the number asked for is given.
  const bool has_values = transfer.write || transfer.code == kOk;
  if (has_values) {
    Json values = Json::array();
    for (size_t i = 0; i < transfer.count; ++i) {
      // A transfer carries either registers or bits; a null `registers` means that the values are
      // in `bits`.
      values.push_back(transfer.registers != nullptr ? transfer.registers[i] : transfer.bits[i]);
    }
    fields["values"] = values;
  } else {
    fields["count"] = transfer.count;
  }
  if (transfer.write) fields["function"] = transfer.function;
  if (transfer.code != kOk) fields["code"] = transfer.code;
  file_.event(now_ms(), transfer.write ? EventKind::kDeviceWrite : EventKind::kRead, fields);
}

// Only the first call writes an end line. With no session attached the line is still written, with
// an empty register list and time 0.
void SessionRecorder::finish() {
  if (finished_) return;
  finished_ = true;
  Json registers = Json::array();
  if (simulator_ != nullptr) {
    for (const RegisterArea& area : simulator_->registers().areas()) {
      if (area.modbus) continue;  // a device's values are its reads
      // Elements whose bytes differ from those before the first write, as runs of indices.
      std::vector<uint32_t> changed;
      for (const RegisterJournal::Page& page : area.journal.pages()) {
        const size_t first = page.number * RegisterJournal::kPageBytes;
        for (size_t at = 0; at + area.element_size <= page.size; at += area.element_size) {
          // Compared with the copy kept from before the page's first change, so an element that
          // was written and later set back is not listed.
          if (std::memcmp(page.old + at, area.bytes.data() + first + at, area.element_size) != 0) {
            // Page offsets become element indices here: with 2-byte elements, byte 4100 of the
            // area is element 2050.
            changed.push_back(static_cast<uint32_t>((first + at) / area.element_size));
          }
        }
      }
      // Joins neighbours into one entry: changed elements 4, 5, 6 and 9 give index 4 with three
      // values and index 9 with one. This relies on ascending indices, which pages() provides by
      // sorting, so a run may also cross a page boundary.
      for (size_t i = 0; i < changed.size();) {
        size_t j = i + 1;
        while (j < changed.size() && changed[j] == changed[j - 1] + 1) ++j;
        Json values = Json::array();
        for (size_t k = i; k < j; ++k) values.push_back(load_register_element(area, changed[k]));
        Json entry;
        entry["area"] = area.name;
        entry["index"] = changed[i];
        entry["values"] = values;
        registers.push_back(entry);
        i = j;
      }
    }
  }
  // Written before detach(), which drops the scheduler that now_ms() reads.
  file_.end(now_ms(), registers);
  detach();
}

}  // namespace panelsim::recording
