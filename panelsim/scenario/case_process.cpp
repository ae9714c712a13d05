#include "panelsim/scenario/case_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace panelsim::scenario {
namespace {

// The session stops a run at its time limit itself; the runner ends a child only when that did
// not work (a macro blocked in a system call), this long after all its runs' limits.
constexpr int64_t kMarginMs = 2000;

void write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string signal_text(int signal) {
  const char* name = ::strsignal(signal);
  return "signal " + std::to_string(signal) + (name ? std::string(" (") + name + ")" : "");
}

}  // namespace

CaseProcess::CaseProcess(const Case& c, std::function<CaseReport()> body,
                         const std::function<void()>& close_in_child)
    : case_(c), started_(std::chrono::steady_clock::now()),
      deadline_(started_ + std::chrono::milliseconds(static_cast<int64_t>(c.run.timeout_ms) * c.run.runs +
                                                     kMarginMs)) {
  int report[2], output[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(report[0]);
    ::close(report[1]);
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  pid_ = ::fork();
  if (pid_ < 0) {
    for (int fd : {report[0], report[1], output[0], output[1]}) ::close(fd);
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  if (pid_ == 0) {
    close_in_child();
    ::close(report[0]);
    ::close(output[0]);
    // What the session or a crash prints goes to the case's output, not the runner's console.
    ::dup2(output[1], STDOUT_FILENO);
    ::dup2(output[1], STDERR_FILENO);
    ::close(output[1]);
    const CaseReport result = body();
    write_all(report[1], encode_report(result));
    ::close(report[1]);
    ::_exit(0);  // no atexit handlers or destructors of the parent's state
  }
  ::close(report[1]);
  ::close(output[1]);
  report_fd_ = report[0];
  output_fd_ = output[0];
}

CaseProcess::~CaseProcess() {
  if (report_fd_ >= 0) ::close(report_fd_);
  if (output_fd_ >= 0) ::close(output_fd_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void CaseProcess::read_from(int fd) {
  char buffer[65536];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return;
  if (n > 0) {
    (fd == report_fd_ ? report_bytes_ : output_).append(buffer, static_cast<size_t>(n));
    return;
  }
  ::close(fd);
  (fd == report_fd_ ? report_fd_ : output_fd_) = -1;
}

bool CaseProcess::enforce_deadline(std::chrono::steady_clock::time_point now) {
  if (killed_ || now < deadline_) return false;
  // The whole process group is not ours to end: only the child, whose pipes then close.
  ::kill(pid_, SIGKILL);
  killed_ = true;
  return true;
}

CaseReport CaseProcess::collect() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  CaseReport report;
  const Expect& expect = case_.expect;
  const bool decoded = decode_report(report_bytes_, &report);
  if (killed_) {
    report = CaseReport{};
    if (expect.outcome == Outcome::kTimesOut) {
      report.verdict = Verdict::kPassed;
    } else {
      report.verdict = Verdict::kFailed;
      report.mismatches.push_back({case_.run.pos, "outcome", "the case ends within its runs' time limits",
                                   "it was still running " + std::to_string(kMarginMs) +
                                       " ms after them; the runner ended it"});
    }
  } else if (WIFSIGNALED(status) || !decoded) {
    // A child that died of a signal, or ended before it could report (a sanitizer that caught
    // the fault, a macro that called exit), did not come back from the case: it crashed.
    const std::string how = WIFSIGNALED(status)
                                ? "died of " + signal_text(WTERMSIG(status))
                                : "ended (exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                                      ") before the case was over";
    report = CaseReport{};
    if (expect.outcome == Outcome::kCrashes) {
      report.verdict = Verdict::kPassed;
    } else {
      report.verdict = Verdict::kFailed;
      report.mismatches.push_back({expect.outcome == Outcome::kTimesOut ? expect.outcome_pos : case_.run.pos,
                                   "outcome",
                                   expect.outcome == Outcome::kTimesOut ? "the run times out" : "the macro returns",
                                   "the case's process " + how});
    }
  }
  report.seconds = seconds;
  if (!output_.empty()) report.output += (report.output.empty() ? "" : "--- output of the case's process\n") + output_;
  return report;
}

}  // namespace panelsim::scenario
