// The entry point of panelsim-junit.so, the module that writes JUnit XML (junit.cpp, with
// libxml2, which brings ICU and lzma). panelsim loads it only for `panelsim test --junit`
// (junit_loader.cpp), so that no other start pays for those libraries.
#include "panelsim/reports/junit.h"
#include "panelsim/reports/junit_module.h"

extern "C" __attribute__((visibility("default"))) void panelsim_junit_write(const panelsim::scenario::JunitCall* call) {
  *call->problem = panelsim::scenario::write_junit(*call->file, *call->suite, *call->results);
}
