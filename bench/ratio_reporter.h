#ifndef BENCH_RATIO_REPORTER_H
#define BENCH_RATIO_REPORTER_H

// A console reporter that also keeps each benchmark's time per iteration, in seconds, so that a
// benchmark's main can print ratios between figures of the same run. Where a benchmark has
// repetitions, the median stands for it, so that one disturbed stretch of a busy machine does
// not move the ratio. The time is the benchmark thread's CPU time: on a busy machine its wall
// time also counts the stretches in which it waited for a core.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      seconds_[name] = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // 0 when the benchmark did not run (a filter left it out).
  double seconds(const std::string& name) const {
    const auto it = seconds_.find(name);
    return it == seconds_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

// A benchmark program's main: runs the benchmarks the command line selects, then hands the
// reporter to `print_ratios`, which prints the ratios of that one run.
template <class PrintRatios>
int run_with_ratios(int argc, char** argv, PrintRatios print_ratios) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratios(static_cast<const RatioReporter&>(reporter));
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench

#endif
