#ifndef PANELSIM_SCENARIO_CASE_PROCESS_H
#define PANELSIM_SCENARIO_CASE_PROCESS_H

// A child process that runs cases: forked once, it runs the cases the runner hands it one after
// another, each in a fresh session and folder, and writes each report to a pipe; its console goes
// to another. A child whose case crashed or was stopped ends itself after the report, so that the
// next case starts in a fresh process. The parent ends a child past its case's deadline and turns
// a child that died, hung or said nothing into that case's report.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "panelsim/scenario/case_report.h"
#include "panelsim/scenario/scenario.h"

namespace panelsim::scenario {

class CaseProcess {
 public:
  // Forks; the child calls `body(n)` for each case number n it is handed. `close_in_child` is
  // called first in the child, to drop the parent's descriptors of other children. Throws
  // std::runtime_error when no child can be made.
  CaseProcess(std::function<CaseReport(size_t)> body, const std::function<void()>& close_in_child);
  ~CaseProcess();
  CaseProcess(const CaseProcess&) = delete;
  CaseProcess& operator=(const CaseProcess&) = delete;

  // Hands the child case number `n`; the child must be idle().
  void start(size_t n, const Case& c);
  bool idle() const { return current_ == nullptr && report_fd_ >= 0 && !retiring_; }
  size_t current() const { return number_; }

  // The descriptors to poll, -1 once closed.
  int report_fd() const { return report_fd_; }
  int output_fd() const { return output_fd_; }
  int command_fd() const { return command_fd_; }
  // Reads what is ready on `fd`.
  void read_from(int fd);
  // Kills the child when its case's deadline has passed.
  void enforce_deadline(std::chrono::steady_clock::time_point now);
  std::chrono::steady_clock::time_point deadline() const { return deadline_; }
  bool busy() const { return current_ != nullptr; }

  // The current case's report has arrived, or the child has ended during the case.
  bool case_done() const;
  CaseReport take_report();
  // The child has ended (its report pipe closed) and no case is left with it.
  bool gone() const { return (report_fd_ < 0 || retiring_) && current_ == nullptr; }

 private:
  void reap();

  pid_t pid_ = -1;
  int command_fd_ = -1;
  int report_fd_ = -1;
  int output_fd_ = -1;
  std::string report_bytes_;
  std::string output_;
  const Case* current_ = nullptr;
  size_t number_ = 0;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point deadline_;
  bool killed_ = false;
  int status_ = 0;
  bool reaped_ = false;
  bool retiring_ = false;  // its last case ended the process: it takes no more
};

}  // namespace panelsim::scenario

#endif
