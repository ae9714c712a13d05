#ifndef PANELSIM_CHECKS_EXPECTATIONS_H
#define PANELSIM_CHECKS_EXPECTATIONS_H

// Checks a case's expectations against what its session did. Every mismatch names the
// expectation's place in the scenario file, what was expected and what was found.

#include <filesystem>
#include <string>
#include <vector>

#include "panelsim/scenario/case_report.h"
#include "panelsim/checks/observation.h"
#include "panelsim/scenario/scenario.h"

namespace panelsim::scenario {

struct CheckSettings {
  std::filesystem::path folder;    // the case's folder: actual frames and differences go here
  bool update_golden = false;      // rewrite golden frames instead of comparing with them
  SourcePos case_pos;              // where a mismatch of no single expectation points
  std::filesystem::path golden_writes;  // the run's notes of who wrote which golden (golden.h)
  std::string case_name;
};

// Appends mismatches to report->mismatches and the files it wrote to report->notes.
void check_expectations(const Expect& expect, const Observation& seen, const CheckSettings& settings,
                        CaseReport* report);

}  // namespace panelsim::scenario

#endif
