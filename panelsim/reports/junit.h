#ifndef PANELSIM_REPORTS_JUNIT_H
#define PANELSIM_REPORTS_JUNIT_H

// JUnit XML as CI servers read it: <testsuites> > <testsuite name tests failures errors time> >
// <testcase classname name time> with <failure message> or <error message> and the case's
// summary in <system-out>. Made with libxml2, which escapes text and attributes, from texts that
// xml_text() has made ones XML 1.0 can carry, so that the file is well-formed whatever the cases
// printed.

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

// The text of a failing case's mismatches, one "file:line:column: what: expected E, got A" a line,
// a row's case with the row's place after each.
std::string mismatch_lines(const CaseResult& result, size_t shown);

// Returns an empty string, or why the file could not be written. Every write is checked; a regular
// file (or none yet) is replaced by renaming a complete temporary file beside it, so a failed
// write leaves the old file; anything else (/dev/stdout, a pipe) is written directly.
std::string write_junit(const std::filesystem::path& file, const std::string& suite,
                        const std::vector<CaseResult>& results);

}  // namespace panelsim::scenario

#endif
