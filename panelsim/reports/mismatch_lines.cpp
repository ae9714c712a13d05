#include "panelsim/reports/junit.h"

// Beside junit.cpp, not in it: the runner prints these lines for every failing case, and
// junit.cpp (libxml2) lives in the module that panelsim loads only for --junit.

namespace panelsim::scenario {

std::string mismatch_lines(const CaseResult& result, size_t shown) {
  const CaseReport& report = result.report;
  const std::string row = result.scenario_case->row.note();
  std::string out;
  if (report.verdict == Verdict::kError) return report.error + row + "\n";
  for (size_t i = 0; i < report.mismatches.size() && i < shown; ++i) {
    const Mismatch& m = report.mismatches[i];
    out += m.pos.str() + ": " + m.what + ": expected " + m.expected + ", got " + m.actual + row + "\n";
  }
  if (report.mismatches.size() > shown) {
    out += "... and " + std::to_string(report.mismatches.size() - shown) + " more mismatches\n";
  }
  return out;
}

}  // namespace panelsim::scenario
