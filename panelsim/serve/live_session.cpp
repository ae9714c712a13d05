/*
 * Hosts a simulator with its triggers and turns what happens in it into JSON events and API
 * answers. make_session() builds both and registers this object as their listener, so macro runs
 * come back through run_started(), on_request(), on_debug_line() and run_ended(), which update
 * histories and counters and publish them on the hub. Register changes are found by comparing live
 * bytes with shadow_. after_work() ends a round of work: it publishes what is left and replaces a
 * stopped session. Counters, histories, fault rules and the clock are members that survive the
 * replacement.
 */
#include "panelsim/serve/live_session.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "panelsim/web/api_error.h"
#include "panelsim/serve/session_json.h"
#include "panelsim/serve/value_quality.h"
#include "panelsim/registers/register_values.h"
#include "panelsim/commands/command_catalog.h"
#include "panelsim/errors/error_codes.h"
#include "panelsim/project/project_file.h"
#include "panelsim/registers/register_set.h"
#include "panelsim/io/can_bus.h"
#include "panelsim/dispatch/request_subject.h"
#include "panelsim/session/run_marks.h"
#include "panelsim/session/run_report.h"
#include "panelsim/text/input_excerpt.h"
#include "panelsim/text/nearest_name.h"
#include "panelsim/triggers/schedule_report.h"

namespace panelsim::serve {
namespace {

// Serves both as the bound of runs_ and as the number of runs sent in state(), so a joining client
// gets the whole kept list.
constexpr size_t kRunsKept = triggers::Scheduler::kRecentRuns;
constexpr size_t kFailuresKept = 200;
constexpr size_t kRequestsInState = 200;
constexpr size_t kLinesKept = 200;  // CAN frames, debug lines
// Requests of a long run reach the stream in batches at most this far apart.
constexpr auto kRequestBatch = std::chrono::milliseconds(100);
// The summary is rebuilt as a whole, so in after_work() changes only mark it dirty and it goes out
// at most once in this period.
constexpr auto kSummaryPeriod = std::chrono::seconds(1);
// The session's clock reaches the page this often while a client looks, also when nothing runs.
constexpr auto kClockPeriod = std::chrono::seconds(1);

const char* order_word(ByteOrderKind order) {
  switch (order) {
    case ByteOrderKind::kLittle: return "little";
    case ByteOrderKind::kBig: return "big";
    case ByteOrderKind::kWordSwapped: return "word-swapped";
  }
  return "little";
}

// Appends and drops the oldest entry once the list is full. The test for equality is enough
// because a list grows by one entry at a time through here with the same bound; the bound must be
// above zero, or pop_front() would meet an empty list.
void keep(std::deque<nlohmann::json>& list, nlohmann::json item, size_t bound) {
  if (list.size() == bound) list.pop_front();
  list.push_back(std::move(item));
}

// Copies the newest entries, oldest first. With 250 entries and a count of 200 it starts at 50; a
// shorter list starts at 0, since the unsigned subtraction would otherwise wrap.
nlohmann::json last_of(const std::deque<nlohmann::json>& list, size_t count) {
  nlohmann::json out = nlohmann::json::array();
  const size_t from = list.size() > count ? list.size() - count : 0;
  for (size_t i = from; i < list.size(); ++i) out.push_back(list[i]);
  return out;
}

// Compact JSON on one line. Text from macros and clients may hold invalid UTF-8, on which the
// default handler of dump() throws; here the bad bytes become replacement characters and the event
// still goes out.
std::string dumped(const nlohmann::json& json) {
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

LiveSession::LiveSession(LiveSettings settings, EventHub& hub, std::ostream& console)
    : settings_(std::move(settings)), hub_(hub), console_(console) {
  // Has to finish before start(): the start triggers already call back into the observers here,
  // which use shadow_, devices_ and simulator_.
  make_session();
  triggered_->scheduler().start();
  // Publishes what the start triggers wrote, and already replaces the session if one of them
  // stopped the scheduler.
  after_work();
}

LiveSession::~LiveSession() {
  // The recorder outlives the session it hears.
  if (settings_.recorder != nullptr) settings_.recorder->detach();
}

// Builds the simulator, the observers and the scheduler around it, for the constructor and for
// remake_session(). It does not start the triggers: the caller does, once the registers hold what
// the runs should see.
void LiveSession::make_session() {
  SimulatorOptions options;
  options.plugin_dir = settings_.plugin_dir;
  options.write_frames = false;  // the screen is served; a session of days would fill the disk
  options.virtual_time = settings_.virtual_time;
  options.listener = this;
  options.faults = faults_.rules();  // the rules the page added outlive the session made anew
  // The project is loaded from its file again at each call, so a remake takes up a project file
  // that was edited in the meantime.
  simulator_ = std::make_unique<Simulator>(load_project(settings_.project), options, console_);
  // Bound to this simulator's trace, so it is made again with each simulator.
  trace_marks_ = std::make_unique<triggers::TraceRunMarks>(simulator_->trace());
  std::vector<triggers::RunObserver*> observers{trace_marks_.get(), this};
  if (settings_.recorder != nullptr) observers.push_back(settings_.recorder);
  run_observers_ = std::make_unique<triggers::RunObservers>(std::move(observers));
  // The scheduler's clock is built on time_, which a remake does not touch, so session time runs
  // on instead of starting over.
  triggered_ = std::make_unique<triggers::TriggeredSession>(*simulator_,
                                                            std::make_unique<ServeClock>(time_, settings_.virtual_time));
  triggered_->scheduler().set_run_observer(run_observers_.get());
  if (settings_.recorder != nullptr) settings_.recorder->attach(*simulator_, triggered_->scheduler());
  // From here on the dispatcher's requests arrive in on_request().
  simulator_->dispatcher().add_observer(this);
  // Kept when the session is made anew: the project's devices, and what the page watches, are the
  // same; and the screen served stays the last one rendered, which the frame count counts.
  const bool first = !devices_;
  if (!devices_) devices_ = std::make_unique<DeviceWatch>(simulator_->modbus_areas());
  // An index into the sent frames of the current simulator; the old position means nothing in a
  // new one.
  can_sent_seen_ = 0;
  // The baseline for publish_register_changes(): the initial values count as seen, and what
  // differs from them later is published.
  shadow_.clear();
  for (const RegisterArea& area : simulator_->registers().areas()) shadow_.push_back(area.bytes);
  if (first) snapshot_screen();
}

// Replaces a stopped session in three steps: add the old one's results to the members that last,
// tear it down from the outside in, then build a new one and put the register bytes back. Whatever
// is needed from the old scheduler or simulator must be read before the resets below, as `old` and
// its references end there.
void LiveSession::remake_session() {
  const triggers::Scheduler& old = triggered_->scheduler();
  for (const triggers::MacroStats& stats : old.stats()) {
    // macro_json() adds the current scheduler's figures to these, so a macro with 3 skipped runs
    // before the remake and 2 after it shows 5.
    MacroEntry& entry = entries_[stats.macro];
    entry.skipped += stats.skipped;
    entry.late += stats.late;
    entry.late_max_ms = std::max(entry.late_max_ms, stats.late_max_ms);
  }
  // Keeps the first end that was not a normal return; later remakes do not overwrite it.
  if (earlier_.last_end == RunEnd::kReturned) earlier_.last_end = old.end();
  // These flags only ever turn on, so a later session that goes well does not hide an earlier
  // failure from the verdict.
  earlier_.unsettled = earlier_.unsettled || old.unsettled();
  earlier_.macro_failed = earlier_.macro_failed || old.non_zero_results() > 0;
  earlier_.requests_failed = earlier_.requests_failed || simulator_->failures().any_unexpected();
  // The new simulator counts its failures by itself, so the old count is added here and
  // counters_json() and summary_json() report the sum.
  earlier_failed_requests_ += simulator_->failures().count(FailureKind::kUnexpected);
  // A copy, because the areas are destroyed with the simulator.
  std::vector<std::vector<uint8_t>> carried;
  for (const RegisterArea& area : simulator_->registers().areas()) carried.push_back(area.bytes);

  if (settings_.recorder != nullptr) settings_.recorder->detach();
  // The triggered session was built on *simulator_ and must go before it.
  triggered_.reset();
  simulator_->shutdown(console_);
  simulator_.reset();
  make_session();
  std::vector<RegisterArea>& areas = simulator_->registers().areas();
  for (size_t a = 0; a < areas.size() && a < carried.size(); ++a) {
    // Areas are paired by position, not by name. Where the size differs, the new session's own
    // values stay.
    if (carried[a].size() != areas[a].bytes.size()) continue;
    // Told of the whole area while the old bytes are still in place; after the assignment they
    // would be gone.
    areas[a].journal.before_write(areas[a].bytes, 0, areas[a].bytes.size());
    areas[a].bytes = carried[a];
  }
  shadow_ = carried;
  ++remakes_;
  console_ << "serve: the session was made anew after a run that did not return; the registers were carried over\n";
  // Started last, so that the start triggers of the new session find the carried values in the
  // registers.
  triggered_->scheduler().start();
}

// One round of the session thread: due triggers first, then the devices, then after_work(), which
// publishes what the two left behind.
void LiveSession::serve_due() {
  triggered_->scheduler().advance_to(time_.now_ms());
  poll_watched_devices();
  after_work();
}

void LiveSession::poll_watched_devices() {
  // A watch lasts while somebody looks: the page watches again after each reconnect.
  if (hub_.client_count() == 0) devices_->clear();
  for (const nlohmann::json& notice :
       devices_->poll_due(*simulator_, std::chrono::steady_clock::now(), time_.now_ms())) {
    publish_device(notice);
  }
  // A range read for the first time may now have another quality, even where its bytes did not
  // change.
  for (const std::string& device : devices_->take_newly_read()) publish_quality_of(device);
}

// Tells the console and the clients of a change in a device's state. The notice must hold `text`
// and `device` as strings, as get() throws on another type.
void LiveSession::publish_device(const nlohmann::json& notice) {
  console_ << "serve: " << notice["text"].get<std::string>() << "\n";
  hub_.publish("device", dumped(notice));
  publish_quality_of(notice["device"].get<std::string>());
}

// Sends the watched values again although their bytes may be the same. publish_register_changes()
// compares bytes alone and would miss a change of quality.
void LiveSession::publish_quality_of(const std::string& device) {
  nlohmann::json changes = nlohmann::json::array();
  const std::vector<RegisterArea>& areas = simulator_->registers().areas();
  for (const auto& [area, first, count] : devices_->watched_ranges(device, areas)) {
    changes.push_back({{"area", areas[area].name}, {"index", first}, {"count", count},
                       {"values", values_json(area, first, count)}});
  }
  if (!changes.empty()) hub_.publish("registers", dumped({{"time_ms", time_.now_ms()}, {"changes", changes}}));
}

// elements_json() makes one object for each element from `first` on, and the quality is added to
// the object at the same offset. The range must lie inside the area: callers check it.
nlohmann::json LiveSession::values_json(size_t area_index, uint32_t first, uint32_t count) const {
  const RegisterArea& area = simulator_->registers().areas()[area_index];
  nlohmann::json values = elements_json(area, first, count);
  for (uint32_t i = 0; i < count; ++i) values[i]["quality"] = value_quality(area, area_index, first + i, *devices_);
  return values;
}

TrendHistory::Sample LiveSession::sample_of(const RegisterArea& area, uint32_t index) const {
  // Only an element of 4 bytes can be read as a float; for other sizes the sample carries 0 beside
  // its integer value.
  const float real = area.element_size == 4 ? load_register_float(area, index) : 0.0F;
  return {time_.now_ms(), load_register_element(area, index), real};
}

nlohmann::json LiveSession::counters_json() const {
  return {{"time_ms", time_.now_ms()},
          {"frames", frame_},
          {"runs", total_runs_},
          {"failed_runs", failed_runs_},
          {"failed_requests", earlier_failed_requests_ + simulator_->failures().count(FailureKind::kUnexpected)}};
}

void LiveSession::publish_counters() {
  // Stamped at each publication, whatever caused it, so a run or a render that has just sent the
  // counters puts off the periodic ones by a full period.
  clock_published_ = std::chrono::steady_clock::now();
  hub_.publish("counters", dumped(counters_json()));
}

void LiveSession::publish_counters_when_due() {
  // Nobody looks: nothing to tell, and the idle session stays asleep.
  if (hub_.client_count() == 0) return;
  if (std::chrono::steady_clock::now() - clock_published_ >= kClockPeriod) publish_counters();
}

// Called at the end of each round: by the constructor, serve_due() and the API calls that can fire
// runs or move the clock. Register changes and requests of the old session go out before a remake,
// so clients see them in order.
void LiveSession::after_work() {
  // Each run's own changes went out as it ended; what is left is a write's, or the start's.
  publish_register_changes();
  flush_requests();
  // A scheduler stopped by a signal means that the program is ending, so it is left stopped; after
  // any other stop the session is made anew. At most one remake happens per call: a start trigger
  // that stops every new session would otherwise keep this thread here for good.
  if (triggered_->scheduler().stopped() && InterruptScope::signal_seen() == 0) {
    remake_session();
    // The start triggers of the new session have run by now; this sends what they left.
    publish_register_changes();
    flush_requests();
  }
  publish_counters_when_due();
  // When the period is not over, the flag stays set and next_wake() asks for a wake at its end, so
  // the last change is not lost.
  if (summary_dirty_ && std::chrono::steady_clock::now() - summary_published_ >= kSummaryPeriod) publish_summary();
}

void LiveSession::publish_summary() {
  hub_.publish("summary", dumped(summary_json()));
  summary_dirty_ = false;
  summary_published_ = std::chrono::steady_clock::now();
}

// The earliest of all that needs serve_due(). For example, with `longest` 500 ms and a dirty
// summary last published 700 ms ago, the wake comes in 300 ms. The result may lie in the past,
// which means that work is due now.
std::chrono::steady_clock::time_point LiveSession::next_wake(std::chrono::milliseconds longest) const {
  auto wake = std::chrono::steady_clock::now() + longest;
  const int64_t due = triggered_->scheduler().next_due();
  // INT64_MAX stands for nothing scheduled and is kept out of the conversion to wall time.
  if (due != INT64_MAX) wake = std::min(wake, time_.wall_time_of(due));
  if (summary_dirty_) wake = std::min(wake, summary_published_ + kSummaryPeriod);
  if (hub_.client_count() > 0) wake = std::min(wake, clock_published_ + kClockPeriod);
  return std::min(wake, devices_->next_due());
}

// Returns a reference into the register bank itself, not a copy: registers() and trend() work out
// the area's index from its address. An unknown name throws a 400 that names the request's field
// and may suggest a near name.
const RegisterArea& LiveSession::area_named(const std::string& name, const std::string& field) const {
  std::vector<std::string_view> known;
  for (const RegisterArea& area : simulator_->registers().areas()) {
    if (area.name == name) return area;
    known.push_back(area.name);
  }
  // The name as the client sent it, which may hold anything (a NUL, a megabyte).
  const std::string shown = shows_plainly(name) ? "'" + name + "'" : input_excerpt(name);
  throw ApiError(400, "the project has no area " + shown + did_you_mean(name, known, "'", "'"), field);
}

// Joins three sources: the macro's kind from the project, its triggers and live statistics from
// the scheduler, and the lasting figures from entries_.
nlohmann::json LiveSession::macro_json(const std::string& name) const {
  const RuntimeMacro* macro = simulator_->macros().find_by_name(name);
  const bool sub = macro != nullptr && macro->plugin->sub_entry != nullptr;
  nlohmann::json triggers = nlohmann::json::array();
  for (const triggers::Trigger& t : scheduler().triggers()) {
    if (t.macro == name) triggers.push_back(t.text);
  }
  MacroEntry entry;
  // Looked up with find(), as operator[] would create an entry and cannot be used in a const
  // method. A macro that has not run keeps the defaults of MacroEntry.
  if (auto it = entries_.find(name); it != entries_.end()) entry = it->second;
  // Added to the local copy, not to entries_: the scheduler's figures are totals, and storing them
  // at each call would count them again.
  if (const triggers::MacroStats* stats = scheduler().stats_of(name)) {
    entry.skipped += stats->skipped;
    entry.late += stats->late;
    entry.late_max_ms = std::max(entry.late_max_ms, stats->late_max_ms);
  }
  return {{"name", name},
          {"kind", sub ? "sub" : "main"},
          {"triggers", triggers},
          {"runs", entry.runs},
          {"skipped", entry.skipped},
          {"late", entry.late},
          {"late_max_ms", entry.late_max_ms},
          {"failed", entry.failed},
          {"last_result", entry.last_result},
          {"last_duration_ms", entry.last_duration_ms},
          {"last_run_ms", entry.last_run_ms < 0 ? nlohmann::json(nullptr) : nlohmann::json(entry.last_run_ms)},
          {"last_outcome", entry.last_outcome},
          {"running", entry.running}};
}

// The text comes from the caller's printer or, without one, from the schedule report; the numbers
// beside it cover the remade sessions too.
nlohmann::json LiveSession::summary_json() {
  std::ostringstream text;
  const triggers::Scheduler& s = scheduler();
  if (settings_.print_record) {
    settings_.print_record(text, *simulator_, s);
  } else {
    triggers::print_schedule_report(text, s);
  }
  return {{"text", text.str()},
          {"runs", total_runs_},
          {"failed_runs", failed_runs_},
          {"failed_requests", earlier_failed_requests_ + simulator_->failures().count(FailureKind::kUnexpected)},
          {"frames", frame_},
          {"time_ms", time_.now_ms()},
          {"running", running_json()}};
}

nlohmann::json LiveSession::running_json() const {
  const triggers::RunRecord* now = scheduler().running();
  if (now == nullptr) return nullptr;
  // The request it waits in: the latest of the run, being served.
  const LastRequest& last = simulator_->dispatcher().last_request();
  std::string waiting_in;
  // Stays empty when the latest request has been answered: the run is then busy in its own code
  // and waits for nothing.
  if (!last.answered && last.command >= 0) {
    waiting_in = command_name(last.command);
    const std::string subject = last.has_record ? request_subject(last.command, last.record) : "";
    if (!subject.empty()) waiting_in += " (" + subject + ")";
  }
  return {{"macro", now->macro}, {"cause", now->cause}, {"since_ms", now->start_ms}, {"waiting_in", waiting_in}};
}

// The whole view in one object, sent as a new client's first event; later events change parts of
// it. The lists are cut to their bounds, so its size does not grow with the length of the session.
nlohmann::json LiveSession::state() {
  const Project& project = simulator_->project();
  nlohmann::json areas = nlohmann::json::array();
  for (const RegisterArea& area : simulator_->registers().areas()) {
    nlohmann::json entry{{"name", area.name},
                         {"element_size", area.element_size},
                         {"elements", area.element_count},
                         {"word_order", order_word(area.orders.word)},
                         {"dword_order", order_word(area.orders.dword)},
                         {"float_order", order_word(area.orders.real)}};
    // Present only for areas that live on a device, so a client can tell the two kinds apart by
    // the key.
    if (area.modbus) entry["device"] = area.modbus->device;
    areas.push_back(std::move(entry));
  }
  nlohmann::json macros = nlohmann::json::array();
  for (const RuntimeMacro& macro : simulator_->macros().macros()) macros.push_back(macro_json(macro.name));
  nlohmann::json commands = nlohmann::json::array();
  // A command's position in the list is its number.
  for (int command = 0; command < kCommandCount; ++command) commands.push_back(command_name(command));
  return {{"project",
           {{"name", project.name},
            {"width", project.panel.width},
            {"height", project.panel.height},
            {"color_bits", project.panel.color_bits},
            {"pixel_bits", project.panel.pixel_bits}}},
          {"time_ms", time_.now_ms()},
          {"frame", frame_},
          {"counters", counters_json()},
          {"areas", areas},
          {"devices", devices_->state_json()},
          {"macros", macros},
          {"runs", last_of(runs_, kRunsKept)},
          {"failures", last_of(failures_, kFailuresKept)},
          {"requests", requests_.last(kRequestsInState)},
          {"commands", commands},
          {"faults", faults()},
          {"frames", frames_.json()},
          {"clock", clock()},
          {"can", last_of(can_, kLinesKept)},
          {"debug", last_of(debug_, kLinesKept)},
          {"summary", summary_json()}};
}

// Reads a range and, as a side effect, starts to follow it: a device area is polled from now on,
// and the elements get a trend history. A count of 0 gives an empty list.
nlohmann::json LiveSession::registers(const std::string& area_name, uint64_t index, uint64_t count) {
  const RegisterArea& area = area_named(area_name, "area");
  if (index >= area.element_count) {
    throw ApiError(400, "area '" + area.name + "' has elements 0-" + std::to_string(area.element_count - 1), "index");
  }
  // Written as a subtraction because index + count could wrap in 64 bits; the check above makes
  // sure that it does not go below zero. With 100 elements, index 90 and count 20, 20 is more than
  // the 10 left and is refused.
  if (count > area.element_count - index) {
    throw ApiError(400, "area '" + area.name + "' has elements 0-" + std::to_string(area.element_count - 1) +
                            ": " + std::to_string(count) + " from " + std::to_string(index) + " pass its end",
                   "count");
  }
  const auto first = static_cast<uint32_t>(index);
  // The area's position in the bank, from its address; this holds because area_named() returns a
  // reference into that same vector.
  const size_t area_index = static_cast<size_t>(&area - simulator_->registers().areas().data());
  // Without a client, poll_watched_devices() would clear the watch in the next round anyway.
  if (area.modbus && hub_.client_count() > 0) devices_->watch(area, area_index, first, static_cast<uint32_t>(count));
  // Each element starts its history with its present value; later samples come from
  // publish_register_changes() when the bytes change.
  for (uint32_t i = first; i < first + count; ++i) trends_.watch(area_index, i, sample_of(area, i), area.element_size == 4);
  return {{"area", area.name},
          {"index", first},
          {"element_size", area.element_size},
          {"values", values_json(area_index, first, static_cast<uint32_t>(count))}};
}

// Answers from the history that registers() started by watching the element; it does not start one
// itself. samples_json() adds its own keys to the description built here.
nlohmann::json LiveSession::trend(const std::string& area_name, uint64_t index) {
  const RegisterArea& area = area_named(area_name, "area");
  if (index >= area.element_count) {
    throw ApiError(400, "area '" + area.name + "' has elements 0-" + std::to_string(area.element_count - 1), "index");
  }
  const size_t area_index = static_cast<size_t>(&area - simulator_->registers().areas().data());
  const auto element = static_cast<uint32_t>(index);
  nlohmann::json answer{{"area", area.name}, {"index", element}, {"element_size", area.element_size},
                        {"window_ms", TrendHistory::kWindowMs}, {"time_ms", time_.now_ms()}};
  answer.update(trends_.samples_json(area_index, element, time_.now_ms()));
  return answer;
}

// Parses, stores, then reports. The text is parsed before the session is touched, so a malformed
// one changes nothing. A write may store part of its values and still end in an error.
nlohmann::json LiveSession::write(const std::string& set_text, WriteSource source) {
  RegisterSet set;
  if (const std::string problem = parse_register_set(set_text, &set); !problem.empty()) {
    throw ApiError(400, problem, "set");
  }
  // Recorded before the runs that it fires: the recording has the cause before its effects.
  const RegisterWrite written = triggered_->write(set, [&](const RegisterWrite& stored) {
    // A write that stored nothing is left out of the recording.
    if (settings_.recorder != nullptr && stored.stored) {
      settings_.recorder->outside_write(source == WriteSource::kPage ? recording::kSourcePage : recording::kSourceApi,
                                        set);
    }
  });
  const RegisterArea* area = simulator_->registers().find(set.area);
  if (area != nullptr && area->modbus) {
    // The device's answer to the write also tells about its state; a null notice means that there
    // is nothing to publish.
    const nlohmann::json notice = devices_->note(*simulator_, area->modbus->device, written.device_code,
                                                 std::chrono::steady_clock::now(), time_.now_ms());
    if (!notice.is_null()) publish_device(notice);
  }
  // Set before the throw below, as a write with a problem may have stored something that the
  // summary should show.
  if (written.stored) summary_dirty_ = true;
  if (!written.problem.empty()) {
    // A device that took nothing or part of it is a failure of the device; anything else, of the request.
    const bool device_failed = written.device_code != kOk && written.device_code != kModbusReadOnly;
    // 502 puts the failure on the device, 400 on the request; a read-only area counts as the
    // request's mistake. The throw skips after_work(), so changes still unpublished go out in the
    // next round.
    throw ApiError(device_failed ? 502 : 400, written.problem, "set");
  }
  after_work();
  return {{"written", set_text}};
}

// Runs a macro and waits for it: run_by_hand() reports back through run_ended(), which leaves the
// run's JSON in by_hand_.
nlohmann::json LiveSession::run(const std::string& macro, int64_t arg) {
  if (simulator_->macros().find_by_name(macro) == nullptr) {
    std::vector<std::string_view> known;
    std::string listed;
    for (const RuntimeMacro& m : simulator_->macros().macros()) {
      known.push_back(m.name);
      listed += (listed.empty() ? "" : ", ") + m.name;
    }
    const std::string nearest = nearest_name(macro, known);
    // Suggests the nearest name if there is one, otherwise lists all the macros.
    throw ApiError(404, "the project has no macro named " + input_excerpt(macro) +
                            (nearest.empty() ? " (it has: " + listed + ")" : " (did you mean \"" + nearest + "\"?)"),
                   "macro");
  }
  // Checked at full width, since the cast below would turn 40000 into another number without a
  // word.
  if (arg < INT16_MIN || arg > INT16_MAX) throw ApiError(400, "arg takes -32768 to 32767", "arg");
  // Cleared first, so that a run that does not start is not answered with the result of the one
  // before.
  by_hand_ = nullptr;
  triggered_->scheduler().run_by_hand(macro, static_cast<int16_t>(arg));
  nlohmann::json run = by_hand_;
  after_work();
  // Still null: run_ended() reported no run by hand. Thrown after after_work(), so that the rest
  // is published all the same.
  if (run.is_null()) throw ApiError(503, "the session is ending: the run did not start");
  return run;
}

// Puts a frame on the simulated bus as if it came from outside. The frame as the bus stored it,
// not the client's text, goes to the recording, the history and the answer; an empty result means
// that it was refused.
nlohmann::json LiveSession::inject_can(const std::string& frame) {
  CanBusService* can = simulator_->find_service<CanBusService>();
  if (can == nullptr) throw ApiError(503, "the session has no CAN bus");
  std::string problem;
  const std::string stored = can->inject(frame, &problem);
  if (stored.empty()) throw ApiError(400, input_excerpt(frame) + ": " + problem, "frame");
  if (settings_.recorder != nullptr) settings_.recorder->can_in(stored);
  nlohmann::json line{{"time_ms", time_.now_ms()}, {"direction", "injected"}, {"frame", stored}};
  keep(can_, line, kLinesKept);
  hub_.publish("can", dumped(line));
  return {{"injected", stored}};
}

nlohmann::json LiveSession::summary() { return summary_json(); }

nlohmann::json LiveSession::requests(size_t last) const { return requests_.last(last); }

nlohmann::json LiveSession::requests_page(const RequestFilter& filter, uint32_t page, size_t size) const {
  return requests_.page(filter, page, size);
}

nlohmann::json LiveSession::faults() const { return faults_.json(simulator_->faults()); }

// Changes the lasting rules and the running simulator's faults in one call. The lasting ones are
// what make_session() hands to the next simulator.
nlohmann::json LiveSession::add_fault(const std::string& rule) {
  faults_.add(rule, simulator_->faults());
  publish_faults();
  return faults();
}

nlohmann::json LiveSession::remove_fault(uint64_t id) {
  faults_.remove(id, simulator_->faults());
  publish_faults();
  return faults();
}

nlohmann::json LiveSession::reset_faults() {
  faults_.reset(simulator_->faults());
  publish_faults();
  return faults();
}

// Sent when the rules change, and from run_ended() when a run met injected faults.
void LiveSession::publish_faults() {
  hub_.publish("faults", dumped(faults()));
  summary_dirty_ = true;  // the summary lists the rules
}

nlohmann::json LiveSession::clock() const { return clock_json(time_, settings_.virtual_time); }

// Applies speed, then pause or resume, then the step, so one request can pause the clock and step
// it. The clock is published last, after the runs that the step fired.
nlohmann::json LiveSession::change_clock(const ClockChange& change) {
  if (!settings_.virtual_time) {
    throw ApiError(409, "the clock follows the wall clock: start serve with --virtual-time to pause, step or speed it");
  }
  if (change.speed) time_.set_speed(*change.speed);
  if (change.paused) {
    if (*change.paused) {
      time_.pause();
    } else {
      time_.resume();
    }
  }
  if (change.step_ms > 0) step_clock(change.step_ms);
  after_work();
  const nlohmann::json now = clock();
  hub_.publish("clock", dumped(now));
  publish_counters();  // at once, not within the second: the top bar's time follows the click
  // At once, whether the period is over or not; it also clears the dirty flag.
  publish_summary();
  return now;
}

// Moves the clock from one due time to the next up to the target. From 1000 with a step of 500 and
// triggers due at 1200, 1400 and 1600, it serves 1200 and 1400, stops at 1600 as that lies beyond
// 1500, and ends at 1500. The clock's paused state is restored afterwards.
void LiveSession::step_clock(int64_t ms) {
  // The clock stands while it steps: each instant at which something is due is served at its own
  // time, in order, as the clock reaches it.
  const bool was_paused = time_.paused;
  time_.pause();
  const int64_t target = time_.now_ms() + ms;
  triggers::Scheduler& scheduler = triggered_->scheduler();
  // A stopped scheduler is not replaced in here: that waits for after_work() in change_clock(), so
  // the reference stays valid throughout.
  while (!scheduler.stopped() && InterruptScope::signal_seen() == 0) {
    const int64_t due = scheduler.next_due();
    // Also leaves the loop when nothing is scheduled, as INT64_MAX is beyond the target.
    if (due > target) break;
    // A trigger that is already late needs no skip and is served at the present time.
    if (due > time_.now_ms()) time_.skip(due - time_.now_ms());
    scheduler.advance_to(time_.now_ms());
    if (scheduler.next_due() <= due) break;  // nothing moved on: never spin
  }
  // Covers the stretch after the last due time; skipped when the clock has already reached the
  // target.
  if (time_.now_ms() < target) time_.skip(target - time_.now_ms());
  if (!scheduler.stopped()) scheduler.advance_to(time_.now_ms());
  if (!was_paused) time_.resume();
}

// The state is taken and the client added in one call on the session thread, so no event of this
// session falls between the two.
std::shared_ptr<EventClient> LiveSession::join_events() { return hub_.join(event_text("state", dumped(state()))); }

std::string LiveSession::screen_png() { return screen_.png(); }

// Returns whether the picture differs from the one before, which decides if on_request() offers it
// to the frame history.
bool LiveSession::snapshot_screen() { return screen_.take(simulator_->screen().surface()); }

// Hears each request's outcome from the dispatcher, logs it and queues it for the stream. A
// successful render is published at once; other requests wait for a batch.
void LiveSession::on_request(const RequestOutcome& outcome) {
  // May be null, for success or for a code without a name; the log then gets an empty string.
  const char* code_name = outcome.code != 0 ? error_code_name(outcome.code) : nullptr;
  LoggedRequest request;
  request.seq = ++request_seq_;
  request.time_ms = time_.now_ms();
  request.run = current_run_;
  request.macro = outcome.macro != nullptr && outcome.macro->name != nullptr ? outcome.macro->name : "";
  // A negative number means that the command is not in the catalog, so the name that came with the
  // request is used, if there is one.
  request.command = outcome.command >= 0 ? command_name(outcome.command) : (outcome.name != nullptr ? outcome.name : "");
  request.subject = request_subject(outcome.command, outcome.params);
  request.answer = outcome.answer;
  request.code = outcome.code;
  request.code_name = code_name != nullptr ? code_name : "";
  // An injected outcome counts as failed even when its code is 0.
  request.failed = outcome.code != 0 || outcome.injected;
  request.injected = outcome.injected;
  pending_requests_.push_back(RequestLog::json(request));
  // Copied, as the request is moved into the log on the next line while the frame history below
  // still needs the name.
  const std::string macro = request.macro;
  requests_.add(std::move(request));
  if (outcome.command == kRender && outcome.code == 0) {
    ++frame_;
    const bool changed = snapshot_screen();
    flush_requests();  // the requests that drew it come before the frame
    hub_.publish("screen", dumped({{"frame", frame_}}));
    if (changed) {
      const nlohmann::json kept =
          frames_.add(simulator_->screen().surface(), macro, frame_, current_run_, time_.now_ms());
      // Null when the history did not keep the frame, so there is nothing to announce.
      if (!kept.is_null()) hub_.publish("frame", dumped(kept));
    }
    publish_counters();
  } else if (std::chrono::steady_clock::now() - requests_flushed_ >= kRequestBatch) {
    flush_requests();
  }
}

// Sends the queued requests as one event. The time is stamped even when the queue is empty, so the
// batch period counts from the last attempt.
void LiveSession::flush_requests() {
  requests_flushed_ = std::chrono::steady_clock::now();
  if (pending_requests_.empty()) return;
  hub_.publish("requests", dumped(pending_requests_));
  pending_requests_ = nlohmann::json::array();
  summary_dirty_ = true;
}

void LiveSession::on_debug_line(const std::string& macro, const std::string& text) {
  nlohmann::json line{{"time_ms", time_.now_ms()}, {"macro", macro}, {"text", text}};
  keep(debug_, line, kLinesKept);
  hub_.publish("debug", dumped(line));
}

void LiveSession::run_started(const std::string& macro, const std::string&, int64_t) {
  // Counted up before use, so the first run is 1 and 0 stays free for no run. The count goes on
  // over a remake, which keeps the numbers unique.
  current_run_ = ++run_seq_;
  // The rules' counts before the run; run_ended() compares with them to find which rules fired
  // during it.
  faults_fired_at_run_start_ = faults_.fired(simulator_->faults());
  entries_[macro].running = true;
  summary_dirty_ = true;  // the run in progress is shown while it waits
  hub_.publish("macro", dumped(macro_json(macro)));
}

// Closes a run: builds its JSON, updates the macro's entry and the totals, then publishes. The
// order of the events matters to a client: requests, register changes and CAN frames go out before
// the run that caused them.
void LiveSession::run_ended(const triggers::RunRecord& record) {
  const RunOutcome& outcome = record.run.outcome;
  std::string report;
  // The detailed report is made only for a run that was cut off or crashed; a normal return has an
  // empty one.
  if (outcome.end != RunEnd::kReturned) {
    std::vector<std::string> plugins;
    for (const RuntimeMacro& m : simulator_->macros().macros()) plugins.push_back(m.plugin->path.string());
    std::ostringstream text;
    print_run_report(text, outcome, simulator_->limits(), plugins);
    report = text.str();
  }
  nlohmann::json run = run_json(record, report);
  run["run"] = current_run_;
  // The rules that made this run's requests fail: its share of the injected faults.
  run["injected"] = faults_.fired_since(faults_fired_at_run_start_, simulator_->faults());
  // Reset only after the run's JSON has taken the number; requests from now on belong to no run.
  current_run_ = 0;
  MacroEntry& entry = entries_[record.macro];
  ++entry.runs;
  ++total_runs_;
  if (run["failed"].get<bool>()) {
    ++entry.failed;
    ++failed_runs_;
    keep(failures_, run, kFailuresKept);
  }
  // A run that did not return has no result, so the one from the last normal return stays.
  if (outcome.end == RunEnd::kReturned) entry.last_result = outcome.result;
  entry.last_duration_ms = record.end_ms - record.start_ms;
  entry.last_run_ms = record.start_ms;
  entry.last_outcome = outcome_word(outcome.end);
  entry.running = false;
  keep(runs_, run, kRunsKept);
  // Picked up by run(), which is waiting for it.
  if (record.cause == panelsim::kByHand) by_hand_ = run;

  flush_requests();
  publish_register_changes();
  publish_can_sent();
  hub_.publish("run", dumped(run));
  hub_.publish("macro", dumped(macro_json(record.macro)));
  // The rules' fired counts have moved, so the page needs them again.
  if (!run["injected"].empty()) publish_faults();
  publish_counters();
  summary_dirty_ = true;
}

// Compares each area with its shadow and sends the elements that differ, joined into ranges: if 3,
// 4 and 7 changed, the event holds index 3 with count 2 and index 7 with count 1. A value that
// changed and went back between two calls is not seen.
void LiveSession::publish_register_changes() {
  nlohmann::json changes = nlohmann::json::array();
  const std::vector<RegisterArea>& areas = simulator_->registers().areas();
  for (size_t a = 0; a < areas.size(); ++a) {
    const RegisterArea& area = areas[a];
    std::vector<uint8_t>& seen = shadow_[a];
    // The cheap way out for an untouched area, before the search element by element.
    if (seen == area.bytes) continue;
    const size_t size = area.element_size;
    uint32_t i = 0;
    while (i < area.element_count) {
      const auto differs = [&](uint32_t e) {
        return std::memcmp(seen.data() + e * size, area.bytes.data() + e * size, size) != 0;
      };
      if (!differs(i)) {
        ++i;
        continue;
      }
      const uint32_t first = i;
      while (i < area.element_count && differs(i)) ++i;
      for (uint32_t e = first; e < i; ++e) {
        // Samples are taken only for elements that registers() has put under watch.
        if (trends_.recording(a, e)) trends_.record(a, e, sample_of(area, e));
      }
      changes.push_back({{"area", area.name},
                         {"index", first},
                         {"count", i - first},
                         {"values", values_json(a, first, i - first)}});
    }
    // Updated once the area's ranges are collected, so the same change is not sent twice; this
    // happens with or without a client.
    seen = area.bytes;
  }
  if (changes.empty()) return;
  hub_.publish("registers", dumped({{"time_ms", time_.now_ms()}, {"changes", changes}}));
  summary_dirty_ = true;
}

// Publishes the frames that macros sent since the last call. sent_frames() gives the whole list,
// so with 5 already seen and 8 in it, entries 5 to 7 go out. Their time is that of this call, not
// of the sending.
void LiveSession::publish_can_sent() {
  const CanBusService* can = simulator_->find_service<CanBusService>();
  if (can == nullptr) return;
  const std::vector<std::string> sent = can->sent_frames();
  for (size_t i = can_sent_seen_; i < sent.size(); ++i) {
    nlohmann::json line{{"time_ms", time_.now_ms()}, {"direction", "sent"}, {"frame", sent[i]}};
    keep(can_, line, kLinesKept);
    hub_.publish("can", dumped(line));
  }
  can_sent_seen_ = sent.size();
}

}  // namespace panelsim::serve
