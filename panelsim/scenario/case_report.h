#ifndef PANELSIM_SCENARIO_CASE_REPORT_H
#define PANELSIM_SCENARIO_CASE_REPORT_H

// What one case came to: passed, failed (mismatches against its expectations) or an error (the
// case could not be run as written: a plug-in missing, a bad register name), with the summary of
// its session. A case runs in a child process; the report crosses to the runner as bytes.

#include <string>
#include <vector>

#include "panelsim/scenario/scenario.h"

namespace panelsim::scenario {

struct Mismatch {
  SourcePos pos;          // the expectation
  std::string what;       // "LW[345]", "requests of GetMem", "frame"
  std::string expected;
  std::string actual;
};

enum class Verdict { kPassed, kFailed, kError };

struct CaseReport {
  Verdict verdict = Verdict::kPassed;
  std::vector<Mismatch> mismatches;
  std::string error;                  // Verdict::kError: why the case could not run
  std::vector<std::string> notes;     // files left for the reader, golden files rewritten
  std::vector<std::string> run_report;  // the session's crash or stop report, a line each
  std::string output;                 // the session's console and summary
  double seconds = 0.0;
  bool ended_process = false;         // a run crashed or was stopped: its process takes no more cases
};

// The bytes of a report and back; decode returns false on a truncated or malformed text.
std::string encode_report(const CaseReport& report);
bool decode_report(const std::string& bytes, CaseReport* report);

}  // namespace panelsim::scenario

#endif
