#ifndef PANELSIM_RECORDING_SESSION_RECORDER_H
#define PANELSIM_RECORDING_SESSION_RECORDER_H

// Turns what happens in a session of triggers into the lines of its recording
// (recording_file.h): it hears the runs (the scheduler's run observer), the macros' requests (the
// dispatcher's observer: what they failed), every request of the Modbus links (modbus_tap.h:
// the values read, a run's writes), and is told of the writes from outside and the CAN frames
// injected by whoever makes them. A read made by a macro's request is one that is served on
// the run's own stack (run_fiber.h); any other read is a poll. The bytes that the macros' port
// and socket requests received and sent are read from their records: a socket is named by the
// host and port it was opened with (an accepted connection by its listener's).
//
// `panelsim serve` makes its session anew after a run that did not return: the recorder is
// attached to each session in turn, and counts the runs over all of them.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "panelsim/dispatch/dispatcher.h"
#include "panelsim/modbus/modbus_tap.h"
#include "panelsim/recording/recording_file.h"
#include "panelsim/registers/register_set.h"
#include "panelsim/session/simulator.h"
#include "panelsim/triggers/scheduler.h"

namespace panelsim::recording {

// What the header names.
struct RecordingHeader {
  std::string command;       // "serve" or "run"
  std::string project;       // as given on the command line
  bool virtual_time = false;
  std::vector<RegisterSet> sets;  // --set: the values given before the start (header key "set")
};

class SessionRecorder final : public triggers::RunObserver, public RequestObserver, public ModbusTap {
 public:
  // Writes the header. Throws std::runtime_error when the project file cannot be read for its hash.
  SessionRecorder(RecordingFile& file, const RecordingHeader& header);
  ~SessionRecorder();

  // Hears `simulator` (its requests, its Modbus links, its CAN bus) on the time of `scheduler`,
  // until detach(); records the frames that --can-inject stored before the start. Both must
  // outlive the attachment.
  void attach(Simulator& simulator, const triggers::Scheduler& scheduler);
  void detach();

  // A write from outside (`source`: kSourceApi, kSourcePage or kSourceAt) that was stored.
  void outside_write(const char* source, const RegisterSet& set);
  // A CAN frame from another node, in the notation "123#11A2".
  void can_in(const std::string& frame);
  // The end line: the session's own registers that changed, at their values now. Then detaches.
  void finish();

  // The observers' side.
  void run_started(const std::string& macro, const std::string& cause, int64_t start_ms) override;
  void run_ended(const triggers::RunRecord& record) override;
  void run_cut_off(const triggers::RunRecord& record) override;
  void on_request(const RequestOutcome& outcome) override;
  void on_transfer(const ModbusTransfer& transfer) override;

 private:
  double now_ms() const;
  void end_run(const triggers::RunRecord& record, const char* stopped);
  void record_can_sent();
  // A port's or socket's bytes: "port": N or "socket": "host:port", and the data in hex.
  void record_bytes(EventKind kind, const char* link_key, const Json& link, const uint8_t* bytes, int count);
  void record_socket_request(const RequestOutcome& outcome);

  RecordingFile& file_;
  Simulator* simulator_ = nullptr;
  const triggers::Scheduler* scheduler_ = nullptr;
  uint64_t runs_ = 0;         // top-level runs over the whole session, from 1
  uint64_t run_ = 0;          // the run in progress, 0 between runs
  std::vector<std::string> failed_;  // of the run in progress: COMMAND:CODENAME
  size_t can_sent_seen_ = 0;  // frames of the attached session's bus recorded as sent
  std::map<int32_t, std::string> sockets_;  // open handles of the attached session, as opened
  bool finished_ = false;
};

// Keeps `recorder` (may be null) attached to a session for as long as it lives, so that no way
// out of the session (an exception included) leaves it hearing a session that is gone.
class RecorderAttachment {
 public:
  RecorderAttachment(SessionRecorder* recorder, Simulator& simulator, const triggers::Scheduler& scheduler)
      : recorder_(recorder) {
    if (recorder_ != nullptr) recorder_->attach(simulator, scheduler);
  }
  ~RecorderAttachment() {
    if (recorder_ != nullptr) recorder_->detach();
  }
  RecorderAttachment(const RecorderAttachment&) = delete;
  RecorderAttachment& operator=(const RecorderAttachment&) = delete;

 private:
  SessionRecorder* recorder_;
};

}  // namespace panelsim::recording

#endif
