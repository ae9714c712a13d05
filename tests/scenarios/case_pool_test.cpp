// The pool of case processes on its own: every case is reported once whatever the number of
// children, cases that need the machine to themselves never overlap, and a case whose process
// dies fails with how it ended while the cases queued after it run in a new process.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "panelsim/case_pool/case_pool.h"
#include "panelsim/case_pool/stop_signals.h"

namespace {

using namespace panelsim::scenario;

class CasePoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("case_pool_test." + std::to_string(::getpid()) + "." +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // `count` cases, those of `exclusive` needing the machine to themselves.
  std::vector<PoolCase> cases(size_t count, const std::vector<size_t>& exclusive = {}) {
    scenario_cases_.assign(count, Case{});
    std::vector<PoolCase> out;
    for (size_t n = 0; n < count; ++n) {
      const std::filesystem::path folder = folder_ / std::to_string(n);
      std::filesystem::create_directories(folder);
      bool alone = false;
      for (size_t e : exclusive) alone = alone || e == n;
      out.push_back({&scenario_cases_[n], folder, 0, alone});
    }
    return out;
  }

  // Runs `pool_cases` in `jobs` children with `body`; the reports by case number, each taken once.
  std::vector<CaseReport> run(const std::vector<PoolCase>& pool_cases, int jobs,
                              std::function<CaseReport(size_t)> body) {
    std::vector<CaseReport> reports(pool_cases.size());
    std::vector<int> taken(pool_cases.size(), 0);
    PoolSettings settings;
    settings.jobs = jobs;
    settings.body = [body](size_t n, PhaseMark*, WorkingFolder*) { return body(n); };
    settings.done = [&](size_t n, CaseReport report) {
      reports[n] = std::move(report);
      ++taken[n];
    };
    settings.woke = [] {};
    const StopSignals signals;
    EXPECT_EQ(run_in_pool(pool_cases, settings), 0);
    for (size_t n = 0; n < taken.size(); ++n) EXPECT_EQ(taken[n], 1) << "case " << n;
    return reports;
  }

  std::filesystem::path folder_;
  std::vector<Case> scenario_cases_;
};

CaseReport passed_as(size_t n) {
  CaseReport report;
  report.notes.push_back("case " + std::to_string(n));
  return report;
}

TEST_F(CasePoolTest, ReportsEveryCaseOnceByItsNumberWhateverTheJobs) {
  for (const int jobs : {1, 3}) {
    const std::vector<PoolCase> pool_cases = cases(7);
    const std::vector<CaseReport> reports = run(pool_cases, jobs, passed_as);
    for (size_t n = 0; n < reports.size(); ++n) {
      EXPECT_EQ(reports[n].verdict, Verdict::kPassed) << "-j " << jobs << ", case " << n;
      EXPECT_EQ(reports[n].notes, std::vector<std::string>{"case " + std::to_string(n)}) << "-j " << jobs;
    }
  }
}

// The child of -j 1 has cases queued while the runner waits for its signals only, and it does not
// run out of them during that wait: with 32 queued and a wait of 5 ms, a child of quick cases
// waited for the runner after every 32 cases, most of a suite's time.
TEST_F(CasePoolTest, AChildAloneDoesNotWaitForTheRunnerBetweenQuickCases) {
  constexpr size_t kCases = 3000, kWarmUp = 300;
  const std::vector<PoolCase> pool_cases = cases(kCases);
  const std::vector<CaseReport> reports = run(pool_cases, 1, [](size_t n) {
    CaseReport report = passed_as(n);
    report.output = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    return report;
  });
  size_t waits = 0;  // gaps of over a millisecond between the ends of two cases in the child
  for (size_t n = kWarmUp + 1; n < kCases; ++n) {
    const auto gap = std::chrono::steady_clock::duration(std::stoll(reports[n].output) - std::stoll(reports[n - 1].output));
    waits += gap > std::chrono::milliseconds(1);
  }
  // The fault waited once every 32 cases; a loaded machine delays a few cases of its own.
  EXPECT_LT(waits, (kCases - kWarmUp) / 32 / 2) << "the child waited for the runner " << waits << " times";
}

TEST_F(CasePoolTest, RunsCasesThatNeedTheMachineOneAtATime) {
  // Each exclusive case holds a file made with O_EXCL while it runs: a second one at once fails.
  const std::filesystem::path held = folder_ / "held";
  const std::vector<PoolCase> pool_cases = cases(6, {0, 1, 2, 4});
  const std::vector<CaseReport> reports = run(pool_cases, 4, [&](size_t n) {
    CaseReport report = passed_as(n);
    if (n == 3 || n == 5) return report;
    const int fd = ::open(held.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd < 0) {
      report.verdict = Verdict::kFailed;
      report.error = "another exclusive case was running";
      return report;
    }
    ::usleep(20 * 1000);
    ::close(fd);
    ::unlink(held.c_str());
    return report;
  });
  for (size_t n = 0; n < reports.size(); ++n) {
    EXPECT_EQ(reports[n].verdict, Verdict::kPassed) << "case " << n << ": " << reports[n].error;
  }
}

TEST_F(CasePoolTest, ACaseWhoseProcessEndsFailsAndTheCasesAfterItRun) {
  for (const int jobs : {1, 2}) {
    const std::vector<PoolCase> pool_cases = cases(5);
    const std::vector<CaseReport> reports = run(pool_cases, jobs, [](size_t n) {
      if (n == 1) std::_Exit(3);
      return passed_as(n);
    });
    for (size_t n = 0; n < reports.size(); ++n) {
      EXPECT_EQ(reports[n].verdict, n == 1 ? Verdict::kFailed : Verdict::kPassed) << "-j " << jobs << ", case " << n;
    }
    ASSERT_EQ(reports[1].mismatches.size(), 1u) << "-j " << jobs;
    EXPECT_EQ(reports[1].mismatches[0].actual, "the case's process ended (exit status 3) before the case was over");
  }
}

}  // namespace
