#ifndef PANELSIM_SCENARIO_JUNIT_H
#define PANELSIM_SCENARIO_JUNIT_H

// JUnit XML as CI servers read it: <testsuites> > <testsuite name tests failures errors time> >
// <testcase classname name time> with <failure message> or <error message> and the case's
// summary in <system-out>. Written with libxml2, which escapes text and attributes.

#include <filesystem>
#include <string>
#include <vector>

#include "panelsim/scenario/case_report.h"
#include "panelsim/scenario/scenario.h"

namespace panelsim::scenario {

struct CaseResult {
  const Case* scenario_case;
  CaseReport report;
};

// The text of a failing case's mismatches, one "file:line:column: what: expected E, got A" a line.
std::string mismatch_lines(const CaseReport& report, size_t shown);

// Returns an empty string, or why the file could not be written.
std::string write_junit(const std::filesystem::path& file, const std::string& suite,
                        const std::vector<CaseResult>& results);

}  // namespace panelsim::scenario

#endif
