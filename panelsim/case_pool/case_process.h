#ifndef PANELSIM_CASE_POOL_CASE_PROCESS_H
#define PANELSIM_CASE_POOL_CASE_PROCESS_H

// A child process that runs cases: forked once, it runs the cases the runner hands it one after
// another, each in a fresh session and in its working folder (working_folder.h), and writes each
// report to a pipe; its console goes to another. A child whose case crashed or was stopped, or after whose case it holds more
// descriptors, memory or child processes than before its first case, ends itself after the
// report, so that the next case starts in a fresh process. The parent ends a child past its
// case's deadline and turns a child that died, hung or said nothing into that case's report.
//
// Each child leads a process group of its own, which holds whatever its macros forked: the
// runner notices a child's end by waiting for it (SIGCHLD), not by the end of its pipes, which a
// forked process may hold, and then ends the whole group. A child ends with the runner
// (PR_SET_PDEATHSIG), also when the runner is killed outright.
//
// The runner may hand a child cases ahead, which wait in the command pipe: the child goes
// from case to case without waiting for the runner to wake. The child ends each case's output
// with a mark of its own (random bytes that no macro prints), so that what it prints is told
// apart case by case. Cases still queued when a child retires or dies go back to the runner.
//
// What the case left in the working folder is the child's to keep or clear when the case is
// over; when the child died during the case, the parent's. The output file that the parent
// writes for a long output is written beside the working folder and moved into the case's
// folder with the report.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "panelsim/case_pool/working_folder.h"
#include "panelsim/scenario/case_report.h"
#include "panelsim/scenario/scenario.h"

namespace panelsim::scenario {

// How long what follows a case's runs (stopping its peers, its checks) may take.
constexpr int64_t kCheckPhaseMs = 5000;

// Where a case is, in memory that the case's process shares with the runner: the runner bounds
// the runs by their time limits and what follows them (stopping the peers, the checks) by a
// bound of its own, and blames a hang on the phase it happened in. Written without a system
// call, read by the runner only when a bound has passed.
enum class CasePhase : int { kRuns = 0, kStoppingPeers = 1, kChecking = 2 };
struct PhaseMark {
  std::atomic<int> phase{0};
  std::atomic<int64_t> since_ns{0};  // steady_clock, when the phase began
  void set(CasePhase p);
};

// What the child does with case number n: runs it in `folder` (null without a folder of working
// folders) and marks its phases in `phase`.
using CaseBody = std::function<CaseReport(size_t n, PhaseMark* phase, WorkingFolder* folder)>;

// Where the cases of a child run, and what of them is kept.
struct CaseFolders {
  std::filesystem::path working_root;  // the run's folder of working folders; empty: none
  bool keep_all = false;               // every case keeps its folder, also one that passes
};

class CaseProcess {
 public:
  // Forks; the child calls `body` for each case it is handed, in its working folder in
  // `folders.working_root`. `close_in_child` is called first in the child, to drop the parent's
  // descriptors of other children. Throws std::runtime_error when no child can be made.
  CaseProcess(CaseBody body, const CaseFolders& folders, const std::function<void()>& close_in_child);
  ~CaseProcess();
  CaseProcess(const CaseProcess&) = delete;
  CaseProcess& operator=(const CaseProcess&) = delete;

  // Hands the child case number `n`, whose folder is `folder` and whose runs may each take
  // `run_timeout_s` (0: no limit; settled as the child's session settles it, run_limits.h); the
  // child must be idle() or take_ahead(). A case handed to a busy child waits for the cases before
  // it.
  void start(size_t n, const Case& c, const std::filesystem::path& folder, double run_timeout_s);
  bool idle() const { return current_ == nullptr && report_fd_ >= 0 && !reaped_ && !retiring_; }
  // Busy, and may be handed more cases to run after its own (queued() of them are waiting).
  bool take_ahead() const;
  size_t queued() const { return queued_.size(); }
  // The cases handed to the child that it will not run (it retired or died); they leave it.
  std::vector<size_t> take_back_queued();
  size_t current() const { return number_; }
  pid_t pid() const { return pid_; }

  // The descriptors to poll, -1 once closed.
  int report_fd() const { return report_fd_; }
  int output_fd() const { return output_fd_; }
  int command_fd() const { return command_fd_; }
  // Reads what is ready on `fd`.
  void read_from(int fd);
  // After a SIGCHLD: when the child has ended, ends its process group, reaps it and takes what
  // its pipes still hold.
  void notice_end();
  // Kills the child when its case's deadline (or the bound of what follows its runs) has passed.
  void enforce_deadline(std::chrono::steady_clock::time_point now);
  std::chrono::steady_clock::time_point deadline() const { return deadline_; }
  bool busy() const { return current_ != nullptr; }
  // Ends the child and its group at once, for a stop of the runner by `signal`; its case, if any,
  // is reported as interrupted.
  void interrupt(int signal);

  // The current case's report has arrived, or the child has ended during the case.
  bool case_done() const;
  CaseReport take_report();
  // The child has ended and no case is left with it.
  bool gone() const { return reaped_ && current_ == nullptr && queued_.empty(); }

 private:
  struct Queued {
    size_t number;
    const Case* scenario_case;
    std::filesystem::path folder;
    double run_timeout_s;
  };
  void begin(const Queued& next);
  // A child that died during its case left its working folder: it becomes the case's folder,
  // unless the case passed and left nothing there. Returns "", or what went wrong.
  std::string take_dead_childs_folder(const CaseReport& report);
  // The output file, written aside while the case ran, goes into the case's folder.
  std::string move_output_file();
  void end_group_and_reap();
  void drain(int& fd);
  // Output of the child: up to the current case's end mark it is the case's, after it the next's.
  void take_output(const char* bytes, size_t size);
  void keep_output(const char* bytes, size_t size);

  pid_t pid_ = -1;
  int command_fd_ = -1;
  int report_fd_ = -1;
  int output_fd_ = -1;
  PhaseMark* phase_ = nullptr;  // shared with the child
  std::string report_bytes_;
  const Case* current_ = nullptr;
  size_t number_ = 0;
  std::deque<Queued> queued_;   // handed to the child, after the current case
  std::string end_mark_;        // what the child writes after each case's output
  bool end_seen_ = false;       // the current case's output has ended
  std::string held_;            // output that may be the start of the end mark
  std::string next_output_;     // output after the end mark: the next case's
  std::filesystem::path folder_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point deadline_;
  bool killed_ = false;
  int killed_in_ = 0;           // CasePhase when killed_
  int interrupted_ = 0;         // the runner's stop signal, or 0
  int status_ = 0;
  bool reaped_ = false;
  bool retiring_ = false;       // its last case ended the process: it takes no more

  // The output of the child's process: all of it while it is short; past that its head and tail,
  // and the whole (up to kOutputFileBytes) in the case's folder.
  std::string output_;          // while short: all of it; then the head
  std::string tail_;
  uint64_t output_total_ = 0;
  uint64_t output_in_file_ = 0;
  int output_file_ = -1;
  std::filesystem::path output_path_;  // where the file is once the case is over
  std::filesystem::path output_aside_; // where it is written while the case runs; empty: there
  CaseFolders folders_;
};

}  // namespace panelsim::scenario

#endif
