#ifndef PANELSIM_REPORTS_JUNIT_MODULE_H
#define PANELSIM_REPORTS_JUNIT_MODULE_H

// The JUnit writer as a module of panelsim's own (panelsim/plugins/own_module.h): libxml2
// brings ICU and lzma along, which no other start of panelsim loads. Its entry point takes a
// JunitCall.

#include <filesystem>
#include <string>
#include <vector>

#include "panelsim/reports/junit.h"

namespace panelsim::scenario {

struct JunitCall {
  const std::filesystem::path* file;
  const std::string* suite;
  const std::vector<CaseResult>* results;
  std::string* problem;  // set by the module: empty, or why the file could not be written
};

}  // namespace panelsim::scenario

#endif
