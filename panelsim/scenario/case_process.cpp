#include "panelsim/scenario/case_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "panelsim/scenario/whole_transfers.h"

namespace panelsim::scenario {
namespace {

// The session stops a run at its time limit itself; the runner ends a child only when that did
// not work (a macro blocked in a system call), this long after all its runs' limits.
constexpr int64_t kMarginMs = 2000;
constexpr size_t kFrameHeader = 8;  // a report's length, before the report

std::string signal_text(int signal) {
  const char* name = ::strsignal(signal);
  return "signal " + std::to_string(signal) + (name ? std::string(" (") + name + ")" : "");
}

// The child: runs the cases it is handed until the runner closes the command pipe, or until a
// case's run did not return.
[[noreturn]] void serve_cases(int commands, int reports, const std::function<CaseReport(size_t)>& body) {
  uint64_t number = 0;
  while (read_all(commands, &number, sizeof number)) {
    const CaseReport report = body(static_cast<size_t>(number));
    const std::string bytes = encode_report(report);
    const uint64_t length = bytes.size();
    if (!write_all(reports, &length, sizeof length) || !write_all(reports, bytes.data(), bytes.size())) break;
    if (report.ended_process) break;  // what the crashed or stopped run left is not trusted further
  }
  ::_exit(0);  // no atexit handlers or destructors of the parent's state
}

}  // namespace

CaseProcess::CaseProcess(std::function<CaseReport(size_t)> body, const std::function<void()>& close_in_child) {
  int commands[2], reports[2], output[2];
  if (::pipe2(commands, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  if (::pipe2(reports, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  pid_ = ::fork();
  if (pid_ < 0) {
    for (int fd : {commands[0], commands[1], reports[0], reports[1], output[0], output[1]}) ::close(fd);
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  if (pid_ == 0) {
    close_in_child();
    ::close(commands[1]);
    ::close(reports[0]);
    ::close(output[0]);
    // What the session or a crash prints goes to the case's output, not the runner's console.
    ::dup2(output[1], STDOUT_FILENO);
    ::dup2(output[1], STDERR_FILENO);
    ::close(output[1]);
    serve_cases(commands[0], reports[1], body);
  }
  ::close(commands[0]);
  ::close(reports[1]);
  ::close(output[1]);
  command_fd_ = commands[1];
  report_fd_ = reports[0];
  output_fd_ = output[0];
  ::fcntl(output_fd_, F_SETFL, ::fcntl(output_fd_, F_GETFL) | O_NONBLOCK);
}

CaseProcess::~CaseProcess() {
  for (int fd : {command_fd_, report_fd_, output_fd_}) {
    if (fd >= 0) ::close(fd);
  }
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void CaseProcess::start(size_t n, const Case& c) {
  current_ = &c;
  number_ = n;
  report_bytes_.clear();
  output_.clear();
  started_ = std::chrono::steady_clock::now();
  deadline_ = started_ + std::chrono::milliseconds(static_cast<int64_t>(c.run.timeout_ms) * c.run.runs + kMarginMs);
  const uint64_t number = n;
  write_all(command_fd_, &number, sizeof number);  // a child that is gone shows as such on its report pipe
}

void CaseProcess::read_from(int fd) {
  char buffer[65536];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n > 0) {
    (fd == report_fd_ ? report_bytes_ : output_).append(buffer, static_cast<size_t>(n));
    return;
  }
  ::close(fd);
  (fd == report_fd_ ? report_fd_ : output_fd_) = -1;
}

void CaseProcess::enforce_deadline(std::chrono::steady_clock::time_point now) {
  if (killed_ || current_ == nullptr || now < deadline_) return;
  ::kill(pid_, SIGKILL);  // only this child, whose pipes then close
  killed_ = true;
}

bool CaseProcess::case_done() const {
  if (current_ == nullptr) return false;
  if (report_fd_ < 0) return true;
  if (report_bytes_.size() < kFrameHeader) return false;
  uint64_t length = 0;
  std::memcpy(&length, report_bytes_.data(), sizeof length);
  return report_bytes_.size() >= kFrameHeader + length;
}

void CaseProcess::reap() {
  if (reaped_) return;
  while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

CaseReport CaseProcess::take_report() {
  const Case& c = *current_;
  const Expect& expect = c.expect;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  // What the child printed before its report belongs to the case.
  if (output_fd_ >= 0) {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(output_fd_, buffer, sizeof buffer)) > 0) output_.append(buffer, static_cast<size_t>(n));
  }
  CaseReport report;
  bool decoded = false;
  if (report_bytes_.size() >= kFrameHeader) {
    uint64_t length = 0;
    std::memcpy(&length, report_bytes_.data(), sizeof length);
    if (report_bytes_.size() >= kFrameHeader + length) {
      decoded = decode_report(report_bytes_.substr(kFrameHeader, length), &report);
      report_bytes_.erase(0, kFrameHeader + length);
    }
  }
  if (decoded && report.ended_process) retiring_ = true;
  if (!decoded) {
    retiring_ = true;
    reap();
    const int status = status_;
    report = CaseReport{};
    if (killed_) {
      if (expect.outcome == Outcome::kTimesOut) {
        report.verdict = Verdict::kPassed;
      } else {
        report.verdict = Verdict::kFailed;
        report.mismatches.push_back({c.run.pos, "outcome", "the case ends within its runs' time limits",
                                     "it was still running " + std::to_string(kMarginMs) +
                                         " ms after them; the runner ended it"});
      }
    } else {
      // A child that died of a signal, or ended before it could report (a sanitizer that caught
      // the fault, a macro that called exit), did not come back from the case: it crashed.
      const std::string how = WIFSIGNALED(status)
                                  ? "died of " + signal_text(WTERMSIG(status))
                                  : "ended (exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                                        ") before the case was over";
      if (expect.outcome == Outcome::kCrashes) {
        report.verdict = Verdict::kPassed;
      } else {
        report.verdict = Verdict::kFailed;
        report.mismatches.push_back({expect.outcome == Outcome::kTimesOut ? expect.outcome_pos : c.run.pos,
                                     "outcome",
                                     expect.outcome == Outcome::kTimesOut ? "the run times out" : "the macro returns",
                                     "the case's process " + how});
      }
    }
  }
  report.seconds = seconds;
  if (!output_.empty()) report.output += (report.output.empty() ? "" : "--- output of the case's process\n") + output_;
  output_.clear();
  current_ = nullptr;
  return report;
}

}  // namespace panelsim::scenario
