/*
 * Works out which registers a session changed and prints what the session did. register_changes
 * compares the old bytes kept in each area's journal with the present ones. print_summary writes
 * the opening line for a directly run macro and leaves the rest to print_session_record, which the
 * trigger sessions share. That function takes the changes as a ready list and reads requests,
 * failures, devices, frames, canvases and the trace from the simulator.
 */
#include "panelsim/cli/summary.h"

#include <cstdio>
#include <cstring>

#include "panelsim/cli/failure_summary.h"
#include "panelsim/commands/command_catalog.h"
#include "panelsim/plugins/plugin_architecture.h"
#include "panelsim/text/shown_path.h"
#include "panelsim/registers/register_values.h"
#include "panelsim/session/run_report.h"

namespace panelsim {

// Looks through the journal's pages alone, not whole areas. An element on such a page that holds
// its old value again is left out, unless it was written unread.
std::vector<RegisterChange> register_changes(const RegisterBank& registers) {
  std::vector<RegisterChange> changes;
  for (const RegisterArea& area : registers.areas()) {
    for (const RegisterJournal::Page& page : area.journal.pages()) {
      const size_t first = page.number * RegisterJournal::kPageBytes;
      // Steps through whole elements from the start of the page, so kPageBytes must be a multiple
      // of the element size. Bytes at the end that do not fill an element are skipped.
      for (size_t at = 0; at + area.element_size <= page.size; at += area.element_size) {
        const uint8_t* now = area.bytes.data() + first + at;
        bool unread = false;  // a device's element written before the session read it
        // One byte written unread is enough to make the old value of the whole element unknown.
        for (size_t byte = 0; byte < area.element_size; ++byte) {
          unread = unread || area.journal.written_unread(first + at + byte);
        }
        // An element written unread is listed even when its bytes are equal, since the old bytes
        // do not show what the device held. The index comes from the byte offset in the area: with
        // 2-byte elements, offset 514 is element 257.
        if (unread || std::memcmp(page.old + at, now, area.element_size) != 0) {
          changes.push_back(RegisterChange{area.name, static_cast<uint32_t>((first + at) / area.element_size),
                                           decode_register_element(area, page.old + at),
                                           decode_register_element(area, now), !unread});
        }
      }
    }
  }
  return changes;
}

namespace {

// The value before of an element of a device's area that the session wrote before reading it.
constexpr const char* kNotRead = "(not read)";

// The devices the session talked to, with the requests sent and why the last failed one failed.
void print_modbus_devices(std::ostream& out, const ModbusAreas& devices) {
  bool any = false;
  for (const auto& link : devices.links()) {
    // A device without requests is still shown when it has a problem to tell.
    if (link->requests_sent() == 0 && link->last_problem().empty()) continue;
    // The heading waits for the first device worth a line, so a session without one prints nothing
    // here.
    if (!any) out << "modbus devices:\n";
    any = true;
    out << "  " << link->described() << ": " << link->requests_sent()
        << (link->requests_sent() == 1 ? " request" : " requests");
    if (!link->last_problem().empty()) out << ", the last failure: " << link->last_problem();
    out << "\n";
  }
}

}  // namespace

void print_summary(std::ostream& out, const Simulator& simulator, const RunReport& report,
                   size_t shown_changes) {
  out << "panelsim: ran " << report.macro << " " << report.runs << (report.runs == 1 ? " time" : " times");
  if (report.outcome.end == RunEnd::kReturned) {
    out << ", result " << report.last_result;
    if (report.failed_runs > 1) out << " (" << report.failed_runs << " runs returned non-zero)";
    if (report.interrupt_signal != 0) out << "; interrupted (" << signal_name(report.interrupt_signal) << ")";
  } else {
    // The run that did not return was the last one started, so the count of runs is also its
    // number.
    out << "; run " << report.runs << " " << describe_end(report.outcome);
    if (!report.outcome.chain.empty()) out << " in " << report.outcome.chain.back();
  }
  out << " (records: " << served_record_layout() << ")\n";
  print_session_record(out, simulator, report.changes, shown_changes);
}

void print_session_record(std::ostream& out, const Simulator& simulator,
                          const std::vector<RegisterChange>& changes, size_t shown_changes) {
  out << "requests:\n";
  const Dispatcher& dispatcher = simulator.dispatcher();
  uint64_t total = 0;
  for (int i = 0; i < kCommandCount; ++i) {
    if (dispatcher.count(i) == 0) continue;
    char line[64];
    std::snprintf(line, sizeof line, "  %-12s %8llu\n", command_name(i),
                  static_cast<unsigned long long>(dispatcher.count(i)));
    out << line;
    total += dispatcher.count(i);
  }
  if (dispatcher.unknown_count() > 0) {
    out << "  (unknown)    " << dispatcher.unknown_count() << "\n";
    // Unknown requests count towards the total, so "none" appears only when there were no requests
    // of either kind.
    total += dispatcher.unknown_count();
  }
  if (total == 0) out << "  none\n";
  print_failures(out, simulator.failures(), simulator.faults());
  print_modbus_devices(out, simulator.modbus_areas());
  const auto& frames = simulator.frames().written();
  out << "frames written: " << frames.size();
  if (simulator.frames().identical() > 0) {
    out << " of " << simulator.frames().shown() << " shown (" << simulator.frames().identical()
        << " identical to the last one of their macro, not written again)";
  }
  out << "\n";
  for (const auto& path : frames) out << "  " << shown_path(path) << "\n";
  const auto& leaked = simulator.canvases().leaked();
  if (!leaked.empty()) {
    out << "canvases left unfreed: " << leaked.size() << "\n";
    for (const std::string& what : leaked) out << "  " << what << "\n";
  }
  // The count covers the whole list, while the loop stops at `shown_changes`: 25 changes with a
  // limit of 20 give 20 lines and "... and 5 more".
  out << "registers changed: " << changes.size() << "\n";
  for (size_t i = 0; i < changes.size() && i < shown_changes; ++i) {
    const RegisterChange& c = changes[i];
    const std::string before = c.before_known ? std::to_string(c.before) : std::string(kNotRead);
    char line[128];
    std::snprintf(line, sizeof line, "  %s[%u]: %s -> %u (0x%x)\n", c.area.c_str(), c.index, before.c_str(),
                  c.after, c.after);
    out << line;
  }
  if (changes.size() > shown_changes) {
    out << "  ... and " << changes.size() - shown_changes
        << " more (--dump FILE writes every register, --show AREA:FIRST-LAST prints a range)\n";
  }
  const std::filesystem::path& trace = simulator.trace_path();
  // A trace path of "-" stands for the console. A cut trace is reported wherever it went, since
  // its end is missing; a complete one is named only when it went to a file.
  if (!trace.empty() && simulator.trace().was_cut()) {
    out << "trace: " << (trace == "-" ? std::string("console") : shown_path(trace)) << " was cut at its cap of "
        << simulator.trace().cap() << " bytes (--trace-cap SIZE, 0 for none)\n";
  } else if (!trace.empty() && trace != "-") {
    out << "trace: " << shown_path(trace) << "\n";
  }
}

void print_exit_status(std::ostream& out, ExitStatus status) {
  out << "panelsim: exit status " << exit_code(status) << ": " << exit_status_meaning(status) << "\n";
}

}  // namespace panelsim
