#ifndef PANELSIM_SESSION_EXIT_STATUS_H
#define PANELSIM_SESSION_EXIT_STATUS_H

// What `panelsim run` and a scenario case exit with: the verdict of a session, one value each.
// docs/panelsim.md tables them for users.

namespace panelsim {

enum class ExitStatus : int {
  kPassed = 0,           // the macro returned 0 (or a sub-macro's result was taken), no request failed
  kProjectError = 1,     // the project file, a plug-in or an output file could not be used
  kUsage = 2,            // the command line is wrong
  kMacroFailed = 3,      // the macro returned non-zero
  kRequestsFailed = 4,   // a request failed that was neither injected nor allowed
  kMacroCrashed = 5,     // the macro died of a signal: the crash report says where
  kStopped = 6,          // the run timed out, hit its request bound or was interrupted
};

constexpr int exit_code(ExitStatus status) { return static_cast<int>(status); }

// The summary's last line says it in these words.
constexpr const char* exit_status_meaning(ExitStatus status) {
  switch (status) {
    case ExitStatus::kPassed: return "passed";
    case ExitStatus::kProjectError: return "the project file, a plug-in or an output file could not be used";
    case ExitStatus::kUsage: return "the command line is wrong";
    case ExitStatus::kMacroFailed: return "the macro returned non-zero";
    case ExitStatus::kRequestsFailed: return "requests failed";
    case ExitStatus::kMacroCrashed: return "the macro crashed";
    case ExitStatus::kStopped: return "the run was stopped";
  }
  return "";
}

}  // namespace panelsim

#endif
