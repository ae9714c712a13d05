#ifndef PANELSIM_SCENARIO_CASE_PROCESS_H
#define PANELSIM_SCENARIO_CASE_PROCESS_H

// A case run in a forked child: the child runs the case and writes its report to a pipe; its
// console goes to another. The parent reads both, ends the child past its deadline and turns a
// child that died, hung or said nothing into the case's report.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

#include "panelsim/scenario/case_report.h"
#include "panelsim/scenario/scenario.h"

namespace panelsim::scenario {

class CaseProcess {
 public:
  // Forks; the child calls `body`, sends what it returns and exits. Throws std::runtime_error
  // when no child can be made. `close_in_child` is called first in the child, to drop the
  // parent's descriptors of other children.
  CaseProcess(const Case& c, std::function<CaseReport()> body, const std::function<void()>& close_in_child);
  ~CaseProcess();
  CaseProcess(const CaseProcess&) = delete;
  CaseProcess& operator=(const CaseProcess&) = delete;

  // The descriptors to poll, -1 once closed.
  int report_fd() const { return report_fd_; }
  int output_fd() const { return output_fd_; }
  // Reads what is ready on `fd`.
  void read_from(int fd);
  // Kills the child when its deadline has passed; returns true when it did.
  bool enforce_deadline(std::chrono::steady_clock::time_point now);
  std::chrono::steady_clock::time_point deadline() const { return deadline_; }
  // Both pipes closed: the child has ended (or been killed); waits for it and makes the report.
  bool finished() const { return report_fd_ < 0 && output_fd_ < 0; }
  CaseReport collect();

 private:
  const Case& case_;
  pid_t pid_ = -1;
  int report_fd_ = -1;
  int output_fd_ = -1;
  std::string report_bytes_;
  std::string output_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point deadline_;  // the session's own limits plus a margin
  bool killed_ = false;
};

}  // namespace panelsim::scenario

#endif
