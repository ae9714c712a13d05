// The cost of `panelsim test --coverage`: the demo's suite with and without it, on the plug-ins
// of a counting build (the coverage preset), and a generated suite of 1000 paircopy cases the
// same way, where the report's fixed cost (gcovr) weighs less. Runs alternate between the two
// ways; the medians of the wall times and their ratio are printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "panelsim/test_run/runner.h"

namespace {

constexpr int kRepetitions = 7;
constexpr int kGeneratedCases = 1000;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::filesystem::path work_dir() {
  static const std::filesystem::path dir = [] {
    const std::filesystem::path d = std::filesystem::temp_directory_path() / "coverage_bench";
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// Case i gives the pair (i + 1, 2i + 3) and expects it copied twice over.
std::filesystem::path generated_suite() {
  const std::filesystem::path file = work_dir() / "paircopy.scenarios.toml";
  std::ofstream out(file);
  out << "project = \"" << DEMO_PROJECT << "\"\n";
  for (int i = 0; i < kGeneratedCases; ++i) {
    const int a = i + 1, b = 2 * i + 3;
    out << "\n[[case]]\nname = \"pair " << i << "\"\nrun = { macro = \"paircopy\" }\n"
        << "given = { registers = [\"LW:704=" << a << "," << b << "\"] }\n"
        << "expect = { registers = [\"LW:700=" << a << "," << b << "," << a << "," << b << "\"] }\n";
  }
  return file;
}

// Seconds of one run of the suite, or -1 when it did not pass.
double run_once(const std::filesystem::path& suite, bool coverage) {
  panelsim::scenario::RunnerOptions options;
  options.scenario_file = suite;
  options.plugin_dir = MACRO_PLUGIN_DIR;
  options.output = work_dir() / "cases";
  options.jobs = 2;  // as the demo's CTest test runs it
  if (coverage) options.coverage = work_dir() / "coverage";
  std::ostringstream out, err;
  const auto start = std::chrono::steady_clock::now();
  const int status = panelsim::scenario::run_scenarios(options, out, err);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) {
    std::fprintf(stderr, "%s failed:\n%s%s", suite.c_str(), err.str().c_str(), out.str().c_str());
    return -1;
  }
  return seconds;
}

bool measure(const char* name, const char* target, const std::filesystem::path& suite) {
  std::vector<double> plain, counted;
  for (int i = 0; i < kRepetitions; ++i) {
    const double without = run_once(suite, false), with = run_once(suite, true);
    if (without < 0 || with < 0) return false;
    plain.push_back(without);
    counted.push_back(with);
  }
  const double a = median(plain), b = median(counted);
  std::printf("figure: --coverage on %s, -j2, wall: %.3f s vs %.3f s without (%.2fx, +%.3f s; %s)\n", name, b, a,
              b / a, b - a, target);
  return true;
}

}  // namespace

int main() {
  std::printf("medians of %d runs each, -j 2, plug-ins of %s\n", kRepetitions, MACRO_PLUGIN_DIR);
  if (!measure("the demo suite", "target at most +0.3 s", DEMO_SCENARIOS)) return 1;
  if (!measure("1000 paircopy cases", "target at most 1.5x", generated_suite())) return 1;
  return 0;
}
