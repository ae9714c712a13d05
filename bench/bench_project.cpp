/*
 * Builds simulators for the benchmarks: BenchSim writes project text to a file and loads it, which
 * is how the text from one_mebibyte_project comes to run, while demo_simulator loads the demo's
 * project from where it lies.
 */
#include "bench_project.h"

#include <filesystem>
#include <fstream>

namespace bench {

BenchSim::BenchSim(const std::string& project_text, bool virtual_time) {
  const auto dir = std::filesystem::temp_directory_path() / "panelsim_bench";
  std::filesystem::create_directories(dir);
  // The temporary stream closes at the end of this statement, so the file is complete before
  // load_project reads it.
  std::ofstream(dir / "bench.toml") << project_text;
  panelsim::SimulatorOptions options;
  options.write_frames = false;
  options.virtual_time = virtual_time;
  options.output_dir = dir / "out";
  sim = std::make_unique<panelsim::Simulator>(panelsim::load_project(dir / "bench.toml"), options, console);
}

std::string one_mebibyte_project() {
  return R"(
[project]
plugin_dir = ")" MACRO_PLUGIN_DIR R"("
[[area]]
name = "W"
elements = 524288
[macros.paircopy]
id = "d3f8b0a6c1e5497e9a6b0c3f9d2e8751"
[macros.paircopy.variables]
"1" = { area = "W", first = 0, length = 524288 }
)";
}

std::unique_ptr<panelsim::Simulator> demo_simulator(std::ostream& console) {
  panelsim::SimulatorOptions options;
  options.plugin_dir = MACRO_PLUGIN_DIR;
  options.write_frames = false;
  options.output_dir = std::filesystem::temp_directory_path() / "panelsim_bench" / "demo";
  return std::make_unique<panelsim::Simulator>(panelsim::load_project(DEMO_PROJECT), options, console);
}

}  // namespace bench
