#include "panelsim/session/run_report.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sstream>

#include "panelsim/commands/command_catalog.h"
#include "panelsim/dispatch/trace.h"
#include "panelsim/dispatch/trace_decode.h"
#include "panelsim/session/code_location.h"
#include "panelsim/text/number_text.h"

namespace panelsim {
namespace {

std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", value);
  return text;
}

std::string signal_meaning(const CrashSignal& crash) {
  switch (crash.number) {
    case SIGSEGV:
      return crash.stack_overflow ? "stack overflow" : "invalid memory access";
    case SIGBUS: return "bus error (misaligned or vanished memory)";
    case SIGFPE:
      if (crash.code == FPE_INTDIV) return "integer division by zero";
      // Raised by a call, not by an instruction: ARM's integer division routine does so for a
      // division by zero.
      return crash.code <= 0 ? "arithmetic error raised in software, such as ARM's division by zero"
                             : "arithmetic error";
    case SIGILL: return "illegal instruction";
    case SIGABRT: return "abort() was called";
    default: return "fatal signal";
  }
}

std::string chain_text(const RunOutcome& outcome) {
  std::string text;
  for (size_t i = 0; i < outcome.chain.size(); ++i) text += (i ? " > " : "") + outcome.chain[i];
  if (outcome.chain.size() > 1) text += " (each started by the one before with \"CallMacro\")";
  return text.empty() ? "none" : text;
}

struct Decoding {
  const LastRequest* last;
  std::ostringstream* line;
};

// Runs guarded: the record's pointers (variable names, ID texts) may no longer point anywhere.
void decode_last(void* context) {
  const auto& d = *static_cast<Decoding*>(context);
  const LastRequest& last = *d.last;
  Trace trace(d.line);
  trace.begin(last.macro, last.command, "(not a command)", last.depth);
  if (last.has_record) decode_request(trace, last.command, last.record);
  if (last.answered) {
    trace.end(last.result, last.error_word);
  } else {
    trace.abandon("being served");
  }
}

// What a "where" line adds for a plug-in built without debug information.
std::string source_hint(const CodeLocation& where) {
  return where.source.empty() && !where.module.empty()
             ? " (no source line: build the plug-in with debug information, and have addr2line)"
             : "";
}

// The innermost of the return addresses that lies in a plug-in; no module when none does. A
// return address lies after its call: one byte back is inside the call's line.
CodeLocation plugin_caller(const uintptr_t* callers, int count, const std::vector<std::string>& plugins) {
  for (int i = 0; i < count; ++i) {
    const std::string module = code_module(callers[i] - 1);
    if (std::find(plugins.begin(), plugins.end(), module) != plugins.end()) return locate_code(callers[i] - 1);
  }
  return CodeLocation{};
}

// Where debug information places a frame in the runtime library compiled into every plug-in.
bool in_runtime_library(const CodeLocation& frame) { return frame.source.find("macro_runtime/") != std::string::npos; }

// The macro's own frame among return addresses, innermost first: past the frames of the runtime
// library, where debug information tells them apart; else the innermost plug-in frame. No module
// when no return address lies in a plug-in.
CodeLocation macro_frame(const uintptr_t* callers, int count, const std::vector<std::string>& plugins) {
  CodeLocation caller;
  for (int i = 0; i < count; ++i) {
    if (std::find(plugins.begin(), plugins.end(), code_module(callers[i] - 1)) == plugins.end()) continue;
    CodeLocation frame = locate_code(callers[i] - 1);
    const bool runtime_library = in_runtime_library(frame);
    if (caller.module.empty() || !runtime_library) caller = std::move(frame);
    if (!runtime_library) break;
  }
  return caller;
}

// Where the macro was when it was stopped: the instruction that the timer or the signal
// interrupted, or the plug-in's call of the request at which the stop took effect.
void print_stop_place(std::ostream& out, const StopPoint& stop, const std::vector<std::string>& plugins) {
  if (stop.pc != 0) {
    const CodeLocation where = locate_code(stop.pc);
    // Interrupted inside the runtime library (a request's packing, a CRC), or in panelsim's entry
    // of a request before it noted that the plug-in's code was left: the macro's call, from the
    // frames of the signal's stack past the interrupted one.
    const bool in_plugin = std::find(plugins.begin(), plugins.end(), where.module) != plugins.end();
    const uintptr_t* const end = stop.callers + stop.caller_count;
    const uintptr_t* const interrupted = std::find(stop.callers, end, stop.pc);
    if ((!in_plugin || in_runtime_library(where)) && interrupted != end) {
      const CodeLocation caller = macro_frame(interrupted + 1, static_cast<int>(end - interrupted - 1), plugins);
      if (!caller.module.empty() && !in_runtime_library(caller)) {
        out << "  where: " << describe(caller)
            << (in_plugin ? " (inside the runtime library's " + (where.function.empty() ? "code" : where.function) + ")"
                          : std::string(" (making its last request)"))
            << "\n";
        return;
      }
    }
    out << "  where: " << describe(where) << source_hint(where) << "\n";
    return;
  }
  const CodeLocation caller = macro_frame(stop.callers, stop.caller_count, plugins);
  if (caller.module.empty()) return;
  out << "  where: " << describe(caller) << " (making its last request)" << source_hint(caller) << "\n";
}

}  // namespace

std::string describe_last_request(const LastRequest& last) {
  if (last.number == 0) return "none";
  std::ostringstream line;
  Decoding decoding{&last, &line};
  std::string text = "#" + std::to_string(last.number) + " ";
  if (!call_guarded(decode_last, &decoding)) {
    return text + (last.command < 0 ? "(not a command)" : command_name(last.command)) + " from " +
           last.macro + " (its record points to memory that is gone)";
  }
  std::string decoded = line.str();
  if (!decoded.empty() && decoded.back() == '\n') decoded.pop_back();
  return text + decoded;
}

std::string describe_end(const RunOutcome& outcome) {
  switch (outcome.end) {
    case RunEnd::kReturned: return "returned";
    case RunEnd::kCrashed: return std::string("crashed (") + signal_name(outcome.crash.number) + ")";
    case RunEnd::kTimedOut: return "stopped at its time limit";
    case RunEnd::kRequestLimit: return "stopped at its request limit";
    case RunEnd::kInterrupted: return std::string("interrupted (") + signal_name(outcome.interrupt_signal) + ")";
    case RunEnd::kCutOff: return "still running at the end";
  }
  return "ended";
}

void print_run_report(std::ostream& out, const RunOutcome& outcome, const RunLimits& limits,
                      const std::vector<std::string>& plugins) {
  const std::string running = outcome.chain.empty() ? "no macro" : outcome.chain.back();
  switch (outcome.end) {
    case RunEnd::kReturned:
    case RunEnd::kCutOff:  // no failure: the summary lists it
      return;
    case RunEnd::kCrashed: {
      const CrashSignal& crash = outcome.crash;
      char address[32];
      std::snprintf(address, sizeof address, "0x%llx", static_cast<unsigned long long>(crash.address));
      out << "panelsim: " << running << " crashed: " << signal_name(crash.number) << " ("
          << signal_meaning(crash) << ")";
      if (crash.number == SIGSEGV || crash.number == SIGBUS) out << " at address " << address;
      out << "\n";
      const CodeLocation where = locate_code(crash.pc);
      out << "  where: " << describe(where);
      if (!crash.in_plugin) out << " (inside panelsim, while it served the last request)";
      out << source_hint(where) << "\n";
      const CodeLocation caller = plugin_caller(crash.callers, crash.caller_count, plugins);
      if (!caller.module.empty()) out << "  called from: " << describe(caller) << "\n";
      break;
    }
    case RunEnd::kTimedOut:
      out << "panelsim: stopped " << running << " after " << seconds(outcome.elapsed_s);
      if (limits.virtual_clock) out << " (+" << seconds(outcome.skipped_s) << " of virtual delays)";
      out << ": the run's time limit of " << number_text(limits.timeout_s) << " s passed ("
          << (limits.timeout_setting.empty() ? "the default; [run] timeout sets another, 0 for none" : limits.timeout_setting)
          << ")\n";
      print_stop_place(out, outcome.stop, plugins);
      break;
    case RunEnd::kRequestLimit:
      out << "panelsim: stopped " << running << " at its request " << limits.max_requests + 1
          << ": the run's limit of " << limits.max_requests << " requests (" << limits.max_requests_setting << ")\n";
      print_stop_place(out, outcome.stop, plugins);
      break;
    case RunEnd::kInterrupted:
      out << "panelsim: interrupted by " << signal_name(outcome.interrupt_signal);
      if (outcome.chain.empty()) {
        out << " before the run started\n";
      } else {
        out << " while " << running << " was running (after " << seconds(outcome.elapsed_s) << ")\n";
        print_stop_place(out, outcome.stop, plugins);
      }
      break;
  }
  out << "  macros running: " << chain_text(outcome) << "\n";
  out << "  last request: " << describe_last_request(outcome.last) << "\n";
  out << "  kept: the trace and the frames written so far; the retentive state of the last "
         "completed run (nothing of this one is saved)\n";
}

}  // namespace panelsim
