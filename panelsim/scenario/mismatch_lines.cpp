#include "panelsim/scenario/junit.h"

// Beside junit.cpp, not in it: the runner prints these lines for every failing case, and
// junit.cpp (libxml2) lives in the module that panelsim loads only for --junit.

namespace panelsim::scenario {

std::string mismatch_lines(const CaseReport& report, size_t shown) {
  std::string out;
  if (report.verdict == Verdict::kError) return report.error + "\n";
  for (size_t i = 0; i < report.mismatches.size() && i < shown; ++i) {
    const Mismatch& m = report.mismatches[i];
    out += m.pos.str() + ": " + m.what + ": expected " + m.expected + ", got " + m.actual + "\n";
  }
  if (report.mismatches.size() > shown) {
    out += "... and " + std::to_string(report.mismatches.size() - shown) + " more mismatches\n";
  }
  return out;
}

}  // namespace panelsim::scenario
