#include "panelsim/case_pool/case_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "panelsim/scenario/whole_transfers.h"

namespace panelsim::scenario {
namespace {

// The session stops a run at its time limit itself; the runner ends a child only when that did
// not work (a macro blocked in a system call), this long after all its runs' limits.
constexpr int64_t kMarginMs = 2000;
// A deadline further than this (a year) is none: steady_clock's nanoseconds would overflow.
constexpr double kLongestDeadlineMs = 365.0 * 24 * 3600 * 1000;
constexpr size_t kFrameHeader = 8;  // a report's length, before the report
// What of a case's process output goes to its folder at most.
constexpr uint64_t kOutputFileBytes = uint64_t{64} << 20;
// What the runner keeps of a case's output in memory and in its report: the first and the last
// bytes, with the rest cut and said so; the whole, up to a bound, is in the case's folder.
constexpr size_t kKeptOutputHead = 48 * 1024;
constexpr size_t kKeptOutputTail = 16 * 1024;
// A child whose resident memory grew by more than this over its first case's start retires.
constexpr long kMemoryGrowthBytes = 64L << 20;
constexpr size_t kEndMarkBytes = 16;
constexpr char kOutputFileName[] = "output.txt";

// Bytes that no macro prints by chance: random, from the kernel (or, failing that, the clock).
std::string random_mark() {
  std::string mark(kEndMarkBytes, '\0');
  if (::getrandom(mark.data(), mark.size(), 0) != static_cast<ssize_t>(mark.size())) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t seed = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
                    (static_cast<uint64_t>(::getpid()) << 48);
    for (char& c : mark) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      c = static_cast<char>(seed >> 56);
    }
  }
  return mark;
}

std::string signal_text(int signal) {
  const char* name = ::strsignal(signal);
  return "signal " + std::to_string(signal) + (name ? std::string(" (") + name + ")" : "");
}

const char* phase_text(int phase) {
  return phase == static_cast<int>(CasePhase::kStoppingPeers) ? "stopping its peers" : "checking its expectations";
}

int open_descriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
  ::closedir(dir);
  return count - 1;  // the folder's own
}

long resident_bytes() {
  char text[128];
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  long size = 0, resident = 0;
  if (std::sscanf(text, "%ld %ld", &size, &resident) != 2) return -1;
  return resident * ::sysconf(_SC_PAGESIZE);
}

// What a case left in its process that the next case would inherit: descriptors, memory, child
// processes. Empty when nothing.
std::string leftovers(int descriptors_before, long resident_before) {
  std::string found;
  const int descriptors = open_descriptors();
  if (descriptors_before >= 0 && descriptors > descriptors_before) {
    found = "its open descriptors went from " + std::to_string(descriptors_before) + " to " +
            std::to_string(descriptors);
  }
  // The peak (one call, no file) bounds what is resident now: below the bound, so is the process.
  rusage usage{};
  const bool peak_below = resident_before >= 0 && ::getrusage(RUSAGE_SELF, &usage) == 0 &&
                          usage.ru_maxrss * 1024L <= resident_before + kMemoryGrowthBytes;
  const long resident = peak_below ? resident_before : resident_bytes();
  if (resident_before >= 0 && resident > resident_before + kMemoryGrowthBytes) {
    found += (found.empty() ? "" : ", ") + std::string("its resident memory grew by ") +
             std::to_string((resident - resident_before) >> 20) + " MiB";
  }
  int status = 0;
  if (::waitpid(-1, &status, WNOHANG) >= 0) found += (found.empty() ? "" : ", ") + std::string("it has child processes");
  return found;
}

// The child: runs the cases it is handed until the runner closes the command pipe, or until a
// case's run did not return or left something behind.
[[noreturn]] void serve_cases(int commands, int reports, PhaseMark* phase, const std::string& end_mark,
                              const CaseBody& body, const std::filesystem::path& working_root) {
  uint64_t number = 0;
  const int descriptors = open_descriptors();
  const long resident = resident_bytes();
  WorkingFolder folder(working_root.empty() ? std::filesystem::path() : working_folder_of(working_root, ::getpid()));
  WorkingFolder* const working = working_root.empty() ? nullptr : &folder;
  while (read_all(commands, &number, sizeof number)) {
    phase->set(CasePhase::kRuns);
    CaseReport report = body(static_cast<size_t>(number), phase, working);
    if (!report.ended_process) {
      if (const std::string left = leftovers(descriptors, resident); !left.empty()) {
        report.ended_process = true;
        report.output += "the case's process takes no more cases: " + left + "\n";
      }
    }
    // The case's output ends here: what the process prints from now on is the next case's.
    std::fflush(nullptr);
    if (!write_all(STDOUT_FILENO, end_mark.data(), end_mark.size())) break;
    // Length and report in one write: the runner wakes once for the report, not twice.
    std::string frame(kFrameHeader, '\0');
    frame += encode_report(report);
    const uint64_t length = frame.size() - kFrameHeader;
    std::memcpy(frame.data(), &length, sizeof length);
    if (!write_all(reports, frame.data(), frame.size())) break;
    if (report.ended_process) break;  // what the case left is not trusted further
  }
  if (working != nullptr) ::rmdir(folder.path().c_str());  // empty unless a case is still in it
  ::_exit(0);  // no atexit handlers or destructors of the parent's state
}

// What the child forked was handed to the runner (a subreaper) when the child ended, and has
// been killed with its group: waiting for it leaves no process of the group behind.
void reap_group(pid_t group) {
  while (::waitpid(-group, nullptr, 0) > 0 || errno == EINTR) {
  }
}

// A case whose run ended as it expects, in a process that ended before its checks: it passes only
// when it expects nothing else, which was never checked.
void pass_unless_unchecked(const Expect& expect, const std::string& how, CaseReport* report) {
  if (!expect.first_check) {
    report->verdict = Verdict::kPassed;
    return;
  }
  report->verdict = Verdict::kFailed;
  report->mismatches.push_back({*expect.first_check, "expectations", "checked when the run ended",
                                "none was checked: " + how + " before the checks"});
}

// What a case keeps of a long output: its head and tail, with the rest cut and said so; the whole
// text is in `file`.
std::string output_excerpt(const std::string& head, const std::string& tail, uint64_t total,
                           const std::filesystem::path& file, bool file_whole) {
  const uint64_t cut = total - head.size() - tail.size();
  return head + (head.empty() || head.back() == '\n' ? "" : "\n") + "\xe2\x80\xa6 " + std::to_string(cut) +
         " bytes cut, " + (file_whole ? "whole output in " : "the first part of the output in ") + file.string() +
         "\n" + tail;
}

}  // namespace

void PhaseMark::set(CasePhase p) {
  since_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now().time_since_epoch()).count(),
                 std::memory_order_relaxed);
  phase.store(static_cast<int>(p), std::memory_order_release);
}

CaseProcess::CaseProcess(CaseBody body, const CaseFolders& folders, const std::function<void()>& close_in_child)
    : folders_(folders) {
  int commands[2], reports[2], output[2];
  if (::pipe2(commands, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  if (::pipe2(reports, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  void* shared = ::mmap(nullptr, sizeof(PhaseMark), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    for (int fd : {commands[0], commands[1], reports[0], reports[1], output[0], output[1]}) ::close(fd);
    throw std::runtime_error(std::string("mmap: ") + std::strerror(errno));
  }
  phase_ = new (shared) PhaseMark();
  end_mark_ = random_mark();
  const pid_t runner = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) {
    for (int fd : {commands[0], commands[1], reports[0], reports[1], output[0], output[1]}) ::close(fd);
    ::munmap(phase_, sizeof(PhaseMark));
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  if (pid_ == 0) {
    // A group of its own, which the runner ends with the child; and the child ends with the
    // runner, also when the runner died before the setting took (the parent is then another).
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != runner) ::_exit(1);
    for (int signal : {SIGINT, SIGTERM, SIGCHLD, SIGPIPE, SIGHUP}) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    close_in_child();
    ::close(commands[1]);
    ::close(reports[0]);
    ::close(output[0]);
    // What the session or a crash prints goes to the case's output, not the runner's console;
    // a macro that reads its input reads nothing (not the runner's terminal).
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      if (null != STDIN_FILENO) ::close(null);
    }
    ::dup2(output[1], STDOUT_FILENO);
    ::dup2(output[1], STDERR_FILENO);
    ::close(output[1]);
    serve_cases(commands[0], reports[1], phase_, end_mark_, body, folders_.working_root);
  }
  ::setpgid(pid_, pid_);  // also here, so that the group exists before the runner may signal it
  ::close(commands[0]);
  ::close(reports[1]);
  ::close(output[1]);
  command_fd_ = commands[1];
  report_fd_ = reports[0];
  output_fd_ = output[0];
  ::fcntl(output_fd_, F_SETFL, ::fcntl(output_fd_, F_GETFL) | O_NONBLOCK);
  ::fcntl(report_fd_, F_SETFL, ::fcntl(report_fd_, F_GETFL) | O_NONBLOCK);
}

CaseProcess::~CaseProcess() {
  for (int fd : {command_fd_, report_fd_, output_fd_, output_file_}) {
    if (fd >= 0) ::close(fd);
  }
  if (pid_ > 0 && !reaped_) {
    ::kill(-pid_, SIGKILL);  // the child and whatever it forked, before the group's number is free
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    reap_group(pid_);
  }
  ::munmap(phase_, sizeof(PhaseMark));
}

void CaseProcess::start(size_t n, const Case& c, const std::filesystem::path& folder, double run_timeout_s) {
  const uint64_t number = n;
  write_all(command_fd_, &number, sizeof number);  // a child that is gone shows as such by SIGCHLD
  if (current_ != nullptr) {
    queued_.push_back({n, &c, folder, run_timeout_s});
  } else {
    begin({n, &c, folder, run_timeout_s});
  }
}

bool CaseProcess::take_ahead() const {
  return current_ != nullptr && report_fd_ >= 0 && command_fd_ >= 0 && !reaped_ &&
         !retiring_ && !killed_;
}

std::vector<size_t> CaseProcess::take_back_queued() {
  std::vector<size_t> numbers;
  if (!retiring_ && !reaped_) return numbers;
  for (const Queued& q : queued_) numbers.push_back(q.number);
  queued_.clear();
  return numbers;
}

// The case becomes the current one: its time runs from now, as far as the runner can tell.
void CaseProcess::begin(const Queued& next) {
  current_ = next.scenario_case;
  number_ = next.number;
  folder_ = next.folder;
  started_ = std::chrono::steady_clock::now();
  // Each run within its limit, and the steps' waits: without a limit (or one past what a clock
  // holds) the runner leaves the case's runs to the session.
  const double budget_ms = next.run_timeout_s * 1000 * current_->run.runs +
                           static_cast<double>(current_->run.waited_ms) + kMarginMs;
  deadline_ = next.run_timeout_s <= 0 || budget_ms > kLongestDeadlineMs
                  ? std::chrono::steady_clock::time_point::max()
                  : started_ + std::chrono::milliseconds(static_cast<int64_t>(budget_ms));
  end_seen_ = false;
  std::string early;
  early.swap(next_output_);
  if (!early.empty()) take_output(early.data(), early.size());
}

void CaseProcess::take_output(const char* bytes, size_t size) {
  if (end_seen_ || current_ == nullptr) {
    next_output_.append(bytes, size);
    return;
  }
  std::string text;
  text.swap(held_);
  text.append(bytes, size);
  const size_t at = text.find(end_mark_);
  if (at != std::string::npos) {
    keep_output(text.data(), at);
    end_seen_ = true;
    next_output_.append(text, at + end_mark_.size(), std::string::npos);
    return;
  }
  // What could be the start of the mark waits for the bytes after it.
  const size_t kept = text.size() - std::min(text.size(), end_mark_.size() - 1);
  keep_output(text.data(), kept);
  held_.assign(text, kept, std::string::npos);
}

void CaseProcess::keep_output(const char* bytes, size_t size) {
  constexpr size_t kKept = kKeptOutputHead + kKeptOutputTail;
  output_total_ += size;
  if (output_file_ < 0 && output_.size() + size <= kKept) {
    output_.append(bytes, size);
    return;
  }
  if (output_file_ < 0 && output_in_file_ == 0 && current_ != nullptr) {
    // Past what is kept in memory: the whole output goes to a file from here on, which ends in
    // the case's folder. While the case runs, its working folder is the child's: the file is
    // written beside it and moved when the case is over.
    output_path_ = folder_ / kOutputFileName;
    if (!folders_.working_root.empty()) {
      output_aside_ = working_folder_of(folders_.working_root, pid_);
      output_aside_ += ".output";
    }
    const std::filesystem::path& written = output_aside_.empty() ? output_path_ : output_aside_;
    output_file_ = ::open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output_file_ < 0) output_aside_.clear();
    if (output_file_ >= 0 && write_all(output_file_, output_.data(), output_.size())) output_in_file_ = output_.size();
    tail_ = output_.substr(std::min(output_.size(), kKeptOutputHead));
    output_.resize(std::min(output_.size(), kKeptOutputHead));
  }
  if (output_file_ >= 0) {
    const size_t room = static_cast<size_t>(std::min<uint64_t>(size, kOutputFileBytes - output_in_file_));
    if (room > 0 && write_all(output_file_, bytes, room)) output_in_file_ += room;
    if (output_in_file_ >= kOutputFileBytes) {
      ::close(output_file_);
      output_file_ = -1;
    }
  }
  if (output_.size() < kKeptOutputHead) {
    const size_t take = std::min(size, kKeptOutputHead - output_.size());
    output_.append(bytes, take);
    bytes += take;
    size -= take;
  }
  if (size >= kKeptOutputTail) {
    tail_.assign(bytes + size - kKeptOutputTail, kKeptOutputTail);
  } else {
    tail_.append(bytes, size);
    if (tail_.size() > 2 * kKeptOutputTail) tail_.erase(0, tail_.size() - kKeptOutputTail);
  }
}

void CaseProcess::read_from(int fd) {
  char buffer[65536];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n > 0) {
    if (fd == report_fd_) {
      report_bytes_.append(buffer, static_cast<size_t>(n));
    } else {
      take_output(buffer, static_cast<size_t>(n));
    }
    return;
  }
  ::close(fd);
  (fd == report_fd_ ? report_fd_ : output_fd_) = -1;
}

// Takes what the pipe holds now, without waiting for its end: a process that the child forked
// may hold it open.
void CaseProcess::drain(int& fd) {
  if (fd < 0) return;
  char buffer[65536];
  uint64_t taken = 0;
  ssize_t n;
  // Bounded: the group is dead, but a member may still be finishing a write.
  while (taken < kOutputFileBytes && ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))) {
    if (n <= 0) continue;
    taken += static_cast<uint64_t>(n);
    if (fd == report_fd_) {
      report_bytes_.append(buffer, static_cast<size_t>(n));
    } else {
      take_output(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  fd = -1;
}

void CaseProcess::end_group_and_reap() {
  if (reaped_) return;
  // The zombie keeps its pid, and so the group's number, until it is reaped: end the group first.
  ::kill(-pid_, SIGKILL);
  while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
  }
  reap_group(pid_);
  reaped_ = true;
  drain(report_fd_);
  drain(output_fd_);
  if (command_fd_ >= 0) ::close(command_fd_);
  command_fd_ = -1;
}

void CaseProcess::notice_end() {
  if (reaped_) return;
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return;
  end_group_and_reap();
}

void CaseProcess::interrupt(int signal) {
  if (current_ != nullptr && interrupted_ == 0 && !case_done()) interrupted_ = signal;
  end_group_and_reap();
}

void CaseProcess::enforce_deadline(std::chrono::steady_clock::time_point now) {
  if (killed_ || reaped_ || current_ == nullptr || now < deadline_) return;
  const int phase = phase_->phase.load(std::memory_order_acquire);
  if (phase != static_cast<int>(CasePhase::kRuns)) {
    // The runs ended: what follows them has its own bound, from when they ended.
    const auto since = std::chrono::steady_clock::time_point(
        std::chrono::nanoseconds(phase_->since_ns.load(std::memory_order_relaxed)));
    const auto bound = since + std::chrono::milliseconds(kCheckPhaseMs);
    if (now < bound) {
      deadline_ = bound;
      return;
    }
  }
  ::kill(-pid_, SIGKILL);  // this child and what it forked; SIGCHLD tells the runner
  killed_ = true;
  killed_in_ = phase;
}

bool CaseProcess::case_done() const {
  if (current_ == nullptr) return false;
  if (reaped_) return true;
  if (report_bytes_.size() < kFrameHeader) return false;
  uint64_t length = 0;
  std::memcpy(&length, report_bytes_.data(), sizeof length);
  // The output's end mark comes before the report; a case is whole with both.
  return report_bytes_.size() >= kFrameHeader + length && (end_seen_ || output_fd_ < 0);
}

std::string CaseProcess::take_dead_childs_folder(const CaseReport& report) {
  if (folders_.working_root.empty()) return "";
  const std::filesystem::path working = working_folder_of(folders_.working_root, pid_);
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(working, ec))) return "";  // settled already
  if (report.verdict == Verdict::kPassed && !folders_.keep_all && std::filesystem::is_empty(working, ec) && !ec) {
    std::filesystem::remove(working, ec);
    return "";
  }
  if (std::string problem = rename_folder(working, folder_); !problem.empty()) {
    std::filesystem::remove_all(working, ec);  // the next child of this number starts afresh
    return "the case's folder could not be kept: " + problem;
  }
  return "";
}

std::string CaseProcess::move_output_file() {
  if (output_file_ >= 0) ::close(output_file_);
  output_file_ = -1;
  if (output_aside_.empty()) return "";
  const std::filesystem::path aside = output_aside_;
  output_aside_.clear();
  // The child made the case's folder when it kept what the case left; otherwise it is made here.
  if (::mkdir(folder_.c_str(), 0777) != 0 && errno != EEXIST) {
    return "cannot make " + folder_.string() + " for the case's output: " + std::strerror(errno);
  }
  if (::rename(aside.c_str(), output_path_.c_str()) != 0) {
    return "cannot move the case's output to " + output_path_.string() + ": " + std::strerror(errno);
  }
  return "";
}

CaseReport CaseProcess::take_report() {
  const Case& c = *current_;
  const Expect& expect = c.expect;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  // What the child printed before its report belongs to the case.
  if (output_fd_ >= 0) {
    char buffer[65536];
    ssize_t n;
    while (!end_seen_ && (n = ::read(output_fd_, buffer, sizeof buffer)) > 0) take_output(buffer, static_cast<size_t>(n));
  }
  if (!end_seen_) {  // the child ended without the mark: what it held back is the case's too
    keep_output(held_.data(), held_.size());
    held_.clear();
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
    end_group_and_reap();
    const int status = status_;
    report = CaseReport{};
    if (interrupted_ != 0) {
      report.verdict = Verdict::kError;
      report.error = std::string("interrupted: the runner was stopped by ") +
                     (interrupted_ == SIGINT ? "SIGINT" : interrupted_ == SIGTERM ? "SIGTERM" : signal_text(interrupted_)) +
                     " and ended the case";
    } else if (killed_ && killed_in_ != static_cast<int>(CasePhase::kRuns)) {
      // The macro's runs were over: the hang is the checks' or a peer's, never a timeout of the run.
      report.verdict = Verdict::kError;
      report.error = c.run.pos.str() + ": the case's runs ended, but its process was still " + phase_text(killed_in_) +
                     " " + std::to_string(kCheckPhaseMs) + " ms later; the runner ended it";
    } else if (killed_) {
      if (expect.outcome == Outcome::kTimesOut) {
        pass_unless_unchecked(expect, "the runner ended the case's process, still running past its time limits", &report);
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
        pass_unless_unchecked(expect, "the case's process " + how, &report);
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
  // The case's folder as it is kept: what the child left, then the output file.
  std::string folder_problem;
  if (!decoded) folder_problem = take_dead_childs_folder(report);
  if (folder_problem.empty()) folder_problem = move_output_file();
  std::string output;
  if (output_total_ > output_.size() + tail_.size()) {
    output = output_excerpt(output_, tail_, output_total_, output_path_, output_in_file_ == output_total_);
  } else {
    output = output_ + tail_;
  }
  if (!folders_.working_root.empty()) {
    name_case_folder(output, working_folder_of(folders_.working_root, pid_).string(), folder_.string());
  }
  if (!output.empty()) report.output += (report.output.empty() ? "" : "--- output of the case's process\n") + output;
  // A folder that cannot be kept makes a passing case an error, as a trace that cannot be written
  // does; a case that failed keeps its report, which says so too.
  if (!folder_problem.empty() && report.verdict == Verdict::kPassed) {
    report.verdict = Verdict::kError;
    report.error = folder_problem;
  } else if (!folder_problem.empty()) {
    report.output += folder_problem + "\n";
  }
  output_.clear();
  tail_.clear();
  output_total_ = output_in_file_ = 0;
  current_ = nullptr;
  interrupted_ = 0;
  if (!queued_.empty() && !retiring_ && !reaped_) {
    const Queued next = queued_.front();
    queued_.pop_front();
    begin(next);
  }
  return report;
}

}  // namespace panelsim::scenario
