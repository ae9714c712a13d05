#ifndef PANELSIM_REPORTS_JUNIT_MODULE_H
#define PANELSIM_REPORTS_JUNIT_MODULE_H

// What panelsim hands the JUnit module (panelsim-junit.so, installed beside the executable):
// its one exported function, kJunitEntry, takes a JunitCall. Both sides are built together.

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

using JunitEntry = void (*)(const JunitCall*);
inline constexpr const char* kJunitEntry = "panelsim_junit_write";
inline constexpr const char* kJunitModule = "panelsim-junit.so";

}  // namespace panelsim::scenario

#endif
