#ifndef BENCH_BENCH_PROJECT_H
#define BENCH_BENCH_PROJECT_H

// The projects that the benchmarks run: a simulator on a project file written to a temporary
// folder, frames off.

#include <memory>
#include <sstream>
#include <string>

#include "panelsim/session/simulator.h"

namespace bench {

struct BenchSim {
  explicit BenchSim(const std::string& project_text, bool virtual_time = false);
  std::ostringstream console;
  std::unique_ptr<panelsim::Simulator> sim;
};

// paircopy with "1" bound to a 1 MiB area of 2-byte elements.
std::string one_mebibyte_project();

// The demo project with frames off.
std::unique_ptr<panelsim::Simulator> demo_simulator(std::ostream& console);

}  // namespace bench

#endif
