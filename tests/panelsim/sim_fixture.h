#ifndef TESTS_PANELSIM_SIM_FIXTURE_H
#define TESTS_PANELSIM_SIM_FIXTURE_H

// A simulator on a small project written to a fresh folder, with the real plug-ins.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "panelsim/session/simulator.h"

namespace panelsim_test {

// A fresh, empty folder for one test.
std::filesystem::path fresh_dir(const std::string& name);

constexpr const char* kPaircopyId = "d3f8b0a6c1e5497e9a6b0c3f9d2e8751";

// Panel 64x48 at 16 bits, area "W" (2-byte, 64 elements, little), area "B" (2-byte, 16 elements,
// big-endian words and dwords, word-swapped floats), and paircopy with "1" = W 0-3, "2" = W 4-5,
// "big" = B 0-15. `extra` is appended (more macros, init, output).
std::string small_project(const std::string& extra = "");

// The project lines of test_recursor, which calls itself until "CallMacro" fails: it counts its
// runs in W 10; when a call fails it stores that run's count and the error word in W 11 and W 12.
inline constexpr char kRecursor[] = R"(
[macros.test_recursor]
id = "6f1d8b2c0e3a4f4b9c7d2e1f0a9b8c7d"
[macros.test_recursor.variables]
"1" = { area = "W", first = 10, length = 1 }
"2" = { area = "W", first = 11, length = 2 }
)";

// While a Sim lives, its dispatcher serves HostCall (the innermost one, when several are).
struct Sim {
  explicit Sim(const std::string& project_text, panelsim::SimulatorOptions options = {},
               const std::string& name = "sim");
  // One request through the simulator's HostCall; returns the answer, the error word in *err.
  int call(const char* command, void* record, int32_t* err);
  uint32_t element(const std::string& area, uint32_t index);

  std::filesystem::path dir;
  std::ostringstream console;
  std::unique_ptr<panelsim::Simulator> sim;
  panelsim::Dispatcher::Serving serving;
};

}  // namespace panelsim_test

#endif
