/*
 * Builds a complete simulator for a test: a scratch folder named after the running test, a project
 * file written into it, and a Simulator loaded from that file. The Sim constructor relies on the
 * member order, since the folder must exist before the project is written, the console before the
 * simulator that writes to it, and the simulator before its dispatcher starts serving. Requests go
 * through the static host_call, while element() reads the registers directly.
 */
#include "sim_fixture.h"

#include <fstream>

#include <gtest/gtest.h>

#include "panelsim/dispatch/dispatcher.h"
#include "panelsim/registers/register_values.h"

namespace panelsim_test {

std::filesystem::path fresh_dir(const std::string& name) {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() : "none";
  for (char& c : test) {
    // Names of parameterised tests contain '/', which would otherwise split the folder name into
    // nested folders.
    if (c == '/') c = '_';
  }
  const auto dir = std::filesystem::path(PANELSIM_TEST_SCRATCH) / (test + "-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// `extra` lands behind the variables of paircopy, so it has to open with a table header of its
// own; bare keys would become more variables of that macro.
std::string small_project(const std::string& extra) {
  return std::string(R"(
[project]
plugin_dir = ")" MACRO_PLUGIN_DIR R"("
[panel]
width = 64
height = 48
pixel_bits = 16
color_bits = 16
[[area]]
name = "W"
elements = 64
[[area]]
name = "B"
elements = 16
word_order = "big"
dword_order = "big"
float_order = "word-swapped"
[macros.paircopy]
id = "d3f8b0a6c1e5497e9a6b0c3f9d2e8751"
[macros.paircopy.variables]
"1" = { area = "W", first = 0, length = 4 }
"2" = { area = "W", first = 4, length = 2 }
"big" = { area = "B", first = 0, length = 16 }
)") + extra;
}

namespace {

std::unique_ptr<panelsim::Simulator> simulator(const std::filesystem::path& dir,
                                               const std::string& project_text,
                                               panelsim::SimulatorOptions options,
                                               std::ostream& console) {
  const auto file = dir / "project.toml";
  // The temporary stream closes here, before load_project reads the file.
  std::ofstream(file) << project_text;
  if (options.output_dir.empty()) options.output_dir = dir / "out";
  return std::make_unique<panelsim::Simulator>(panelsim::load_project(file), options, console);
}

}  // namespace

Sim::Sim(const std::string& project_text, panelsim::SimulatorOptions options, const std::string& name)
    : dir(fresh_dir(name)),
      sim(simulator(dir, project_text, std::move(options), console)),
      serving(sim->dispatcher()) {}

int Sim::call(const char* command, void* record, int32_t* err) {
  return panelsim::Dispatcher::host_call(command, record, err);
}

uint32_t Sim::element(const std::string& area, uint32_t index) {
  // The result of find is dereferenced unchecked, so `area` must be one that the project declares.
  return panelsim::load_register_element(*sim->registers().find(area), index);
}

}  // namespace panelsim_test
