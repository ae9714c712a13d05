// The entry point of the JUnit writer's module (junit_module.h): junit.cpp, with libxml2.
#include "panelsim/plugins/own_module.h"
#include "panelsim/reports/junit.h"
#include "panelsim/reports/junit_module.h"

PANELSIM_OWN_MODULE_ENTRY(const panelsim::scenario::JunitCall* call) {
  *call->problem = panelsim::scenario::write_junit(*call->file, *call->suite, *call->results);
}
