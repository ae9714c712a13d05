#ifndef PANELSIM_SERVE_LIVE_SESSION_H
#define PANELSIM_SERVE_LIVE_SESSION_H

// The served session: the Simulator and the triggers on it, owned by the session thread, which
// alone calls the members below (but screen_png()). It hears what happens (the requests, the
// runs, the debug lines, the renders, the register changes, the CAN frames) and publishes it on
// the event hub. A run that does not return (a crash, a time or request limit) stops the
// in-process session: it is then made anew, with the register values carried over, and goes on.
// The device areas that a client reads (GET /api/registers) while an event stream is open are
// polled from their devices, and a write to one goes to its device.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "panelsim/serve/clock_controls.h"
#include "panelsim/serve/device_watch.h"
#include "panelsim/serve/fault_rules.h"
#include "panelsim/live_history/frame_history.h"
#include "panelsim/live_history/request_log.h"
#include "panelsim/live_history/screen_snapshot.h"
#include "panelsim/web/event_hub.h"
#include "panelsim/serve/serve_clock.h"
#include "panelsim/live_history/trend_history.h"
#include "panelsim/dispatch/dispatcher.h"
#include "panelsim/dispatch/service.h"
#include "panelsim/recording/session_recorder.h"
#include "panelsim/registers/register_set.h"
#include "panelsim/session/simulator.h"
#include "panelsim/session/verdict.h"
#include "panelsim/triggers/run_observers.h"
#include "panelsim/triggers/trace_run_marks.h"
#include "panelsim/triggers/triggered_session.h"

namespace panelsim::serve {

// Prints the session's summary so far as `panelsim run --for` prints it after its first line.
using RecordPrinter = std::function<void(std::ostream&, const Simulator&, const triggers::Scheduler&)>;

struct LiveSettings {
  std::filesystem::path project;
  std::filesystem::path plugin_dir;  // empty: the project's
  bool virtual_time = false;
  RecordPrinter print_record;        // null: the summary text holds the runs' table only
  recording::SessionRecorder* recorder = nullptr;  // --record: hears every session made (outlives it)
};

// Who wrote registers through the API: the page (a browser) or a script.
enum class WriteSource { kApi, kPage };

class LiveSession : public RequestObserver, public ServiceListener, public triggers::RunObserver {
 public:
  // Loads the project and its plug-ins and starts the triggers (the start triggers run). Throws
  // as Simulator and TriggeredSession do.
  LiveSession(LiveSettings settings, EventHub& hub, std::ostream& console);
  ~LiveSession() override;

  // Serves the triggers that are due, and what follows from them.
  void serve_due();
  // When serve_due() has work next (a periodic trigger, a summary to publish); at most
  // `longest` from now.
  std::chrono::steady_clock::time_point next_wake(std::chrono::milliseconds longest) const;

  // The session ends: a run still waiting is ended where it waits (cut off), as at the end of
  // `run --for`, so that the summary and the recording have it.
  void end_runs() { triggered_->scheduler().finish(); }

  // The API; each throws ApiError for what it cannot do.
  nlohmann::json state();
  nlohmann::json registers(const std::string& area, uint64_t index, uint64_t count);
  nlohmann::json write(const std::string& set_text, WriteSource source = WriteSource::kApi);
  nlohmann::json run(const std::string& macro, int64_t arg);
  nlohmann::json inject_can(const std::string& frame);
  nlohmann::json summary();
  nlohmann::json requests(size_t last) const;
  nlohmann::json requests_page(const RequestFilter& filter, uint32_t page, size_t size) const;
  // The fault rules: FAULTS; each change answers FAULTS and is a `faults` event.
  nlohmann::json faults() const;
  nlohmann::json add_fault(const std::string& rule);
  nlohmann::json remove_fault(uint64_t id);
  nlohmann::json reset_faults();
  // CLOCK; a change (--virtual-time only, else 409) answers CLOCK and is a `clock` event.
  nlohmann::json clock() const;
  nlohmann::json change_clock(const ClockChange& change);
  // The recent samples of a watched element, for a trend (trend_history.h).
  nlohmann::json trend(const std::string& area, uint64_t index);
  // A new event-stream client, its first event the state; null when there are enough already.
  std::shared_ptr<EventClient> join_events();
  // The screen as last rendered, as PNG, encoded when first asked for; any thread.
  std::string screen_png();
  const ScreenSnapshot& screen() const { return screen_; }
  // Each macro's last distinct frames; any thread.
  const FrameHistory& frame_history() const { return frames_; }

  Simulator& simulator() { return *simulator_; }
  const triggers::Scheduler& scheduler() const { return triggered_->scheduler(); }
  // What the sessions made anew before this one came to, for the verdict.
  const SessionEvents& earlier_events() const { return earlier_; }
  // Sessions made anew after a run that did not return.
  int remakes() const { return remakes_; }

  // The observers' side.
  void on_request(const RequestOutcome& outcome) override;
  void on_debug_line(const std::string& macro, const std::string& text) override;
  void run_started(const std::string& macro, const std::string& cause, int64_t start_ms) override;
  void run_ended(const triggers::RunRecord& record) override;

 private:
  struct MacroEntry {  // what the sessions made anew before kept of a macro, and its last run
    uint64_t runs = 0, failed = 0, skipped = 0, late = 0;
    int64_t late_max_ms = 0;
    int last_result = 0;
    int64_t last_duration_ms = 0;
    int64_t last_run_ms = -1;
    std::string last_outcome;
    bool running = false;
  };

  void make_session();
  void remake_session();
  void after_work();
  nlohmann::json macro_json(const std::string& name) const;
  nlohmann::json summary_json();
  // The run in progress and the request it waits in; null when none runs.
  nlohmann::json running_json() const;
  void publish_register_changes();
  // [ELEMENT...] of the elements with their quality; `area_index` is the area's in the bank.
  nlohmann::json values_json(size_t area_index, uint32_t first, uint32_t count) const;
  // The values of a device's watched ranges, once its state changed: their quality did.
  void publish_quality_of(const std::string& device);
  TrendHistory::Sample sample_of(const RegisterArea& area, uint32_t index) const;
  // COUNTERS: the session's time and the top bar's counts, published after each run and each
  // frame, and once a second while a client looks (the clock runs when nothing happens, too).
  nlohmann::json counters_json() const;
  void publish_counters();
  void publish_counters_when_due();
  void publish_can_sent();
  void poll_watched_devices();
  void publish_device(const nlohmann::json& notice);
  void flush_requests();
  bool snapshot_screen();
  void step_clock(int64_t ms);
  void publish_summary();
  void publish_faults();
  const RegisterArea& area_named(const std::string& name, const std::string& field) const;

  LiveSettings settings_;
  EventHub& hub_;
  std::ostream& console_;
  ServeTime time_;
  std::unique_ptr<Simulator> simulator_;
  // The scheduler tells both the trace's run marks and this view of each run: made with the session.
  std::unique_ptr<triggers::TraceRunMarks> trace_marks_;
  std::unique_ptr<triggers::RunObservers> run_observers_;
  std::unique_ptr<triggers::TriggeredSession> triggered_;
  std::vector<std::vector<uint8_t>> shadow_;  // each area's bytes as last published
  std::unique_ptr<DeviceWatch> devices_;       // the device areas that the page watches
  TrendHistory trends_;                        // the watched elements' recent values
  std::chrono::steady_clock::time_point clock_published_{};

  std::map<std::string, MacroEntry> entries_;
  std::deque<nlohmann::json> runs_, failures_, can_, debug_;
  RequestLog requests_;
  FaultRules faults_;
  std::map<uint64_t, uint64_t> faults_fired_at_run_start_;
  uint64_t run_seq_ = 0;      // runs started; a run's number
  uint64_t current_run_ = 0;  // the number of the run in progress; 0: none
  nlohmann::json pending_requests_ = nlohmann::json::array();
  std::chrono::steady_clock::time_point requests_flushed_{};
  uint64_t request_seq_ = 0;
  uint64_t total_runs_ = 0, failed_runs_ = 0, earlier_failed_requests_ = 0;
  uint64_t frame_ = 0;
  size_t can_sent_seen_ = 0;
  nlohmann::json by_hand_;  // the RUN of the last run by hand
  SessionEvents earlier_;
  int remakes_ = 0;
  bool summary_dirty_ = false;
  std::chrono::steady_clock::time_point summary_published_{};

  ScreenSnapshot screen_;
  FrameHistory frames_;
};

}  // namespace panelsim::serve

#endif
