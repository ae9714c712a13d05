#include "panelsim/case_pool/case_pool.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>

#include "panelsim/case_pool/guardian.h"
#include "panelsim/case_pool/stop_signals.h"

namespace panelsim::scenario {
namespace {

// How long the runner leaves children that have many cases queued to themselves, at most: and
// never longer than half the time their queued cases take, by the cases so far, so that no child
// runs out of cases while the runner waits (with 32 queued and a nap of 5 ms, a child of cases of
// 0.1 ms waited 40 % of a -j 1 suite's time).
constexpr int kStockedWaitMs = 5;
// Cases queued at the child of -j 1: at 0.1 ms a case, twice the longest wait of the runner.
constexpr size_t kAheadAlone = 128;
// How much the last wake's cases count in the estimate of a case's time.
constexpr double kCaseTimeWeight = 1.0 / 8;

class SubreaperScope {
 public:
  SubreaperScope() {
    ::prctl(PR_GET_CHILD_SUBREAPER, &was_);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  ~SubreaperScope() { ::prctl(PR_SET_CHILD_SUBREAPER, was_); }
  SubreaperScope(const SubreaperScope&) = delete;
  SubreaperScope& operator=(const SubreaperScope&) = delete;

 private:
  int was_ = 0;
};

}  // namespace

int run_in_pool(const std::vector<PoolCase>& cases, const PoolSettings& settings) {
  size_t next = 0, finished = 0;
  std::set<size_t> returned;  // cases handed to a child that retired or died before them
  // A run that ends at its first failing case hands none ahead: a case queued behind the failing
  // one would still run.
  const size_t cases_ahead = settings.stop_early ? 0 : settings.jobs == 1 ? kAheadAlone : 1;
  // What a case takes in a child, by the rate at which they ended so far; 0: none ended yet.
  double case_ms = 0;
  auto last_taken = std::chrono::steady_clock::now();  // when the runner last took reports
  bool exclusive_running = false;
  int stop_signal = 0;
  const SubreaperScope subreaper;
  Guardian guardian;
  std::vector<std::unique_ptr<CaseProcess>> children;
  auto close_inherited = [&children, &guardian] {
    if (guardian.fd() >= 0) ::close(guardian.fd());
    StopSignals::close_in_child();
    for (auto& child : children) {
      if (!child) continue;
      for (int fd : {child->command_fd(), child->report_fd(), child->output_fd()}) {
        if (fd >= 0) ::close(fd);
      }
    }
  };
  auto take = [&](CaseProcess& child) {
    const size_t n = child.current();
    if (cases[n].exclusive) exclusive_running = false;
    ++finished;
    settings.done(n, child.take_report());
  };

  auto stopping_early = [&settings] { return settings.stop_early && settings.stop_early(); };
  while (finished < cases.size() && stop_signal == 0 && !stopping_early()) {
    // Hand out cases while children are free or may be made; a case that needs the ports or the
    // CAN bus to itself waits for the one before it.
    // Once every child is busy, each is handed cases ahead, so that it need not wait for the
    // runner between cases (which a loaded machine wakes late). With -j 1 many: there is no other
    // child to run them sooner; beside other children one, so that few wait behind a slow case.
    while (!returned.empty() || next < cases.size()) {
      const size_t n = returned.empty() ? next : *returned.begin();
      const PoolCase& c = cases[n];
      if (c.exclusive && exclusive_running) break;
      CaseProcess* free_child = nullptr;
      for (auto& child : children) {
        if (child && child->idle()) free_child = child.get();
      }
      size_t alive = 0;
      for (auto& child : children) alive += child != nullptr;
      if (free_child == nullptr && alive >= static_cast<size_t>(settings.jobs)) {
        for (auto& child : children) {
          if (child && child->take_ahead() && child->queued() < cases_ahead &&
              (free_child == nullptr || child->queued() < free_child->queued())) {
            free_child = child.get();
          }
        }
        if (free_child == nullptr) break;
      }
      if (free_child == nullptr) {
        guardian.start();
        children.push_back(std::make_unique<CaseProcess>(settings.body, settings.folders, close_inherited));
        free_child = children.back().get();
        guardian.watch(free_child->pid());
      }
      free_child->start(n, *c.scenario_case, c.folder, c.run_timeout_s);
      exclusive_running = exclusive_running || c.exclusive;
      if (returned.empty()) {
        ++next;
      } else {
        returned.erase(returned.begin());
      }
    }

    std::vector<pollfd> fds;
    std::vector<CaseProcess*> owners;
    const int signal_fd = StopSignals::fd();
    if (signal_fd >= 0) {
      fds.push_back({signal_fd, POLLIN, 0});
      owners.push_back(nullptr);
    }
    const auto now = std::chrono::steady_clock::now();
    int wait_ms = 1000;
    for (auto& child : children) {
      if (!child) continue;
      child->enforce_deadline(now);
      for (int fd : {child->report_fd(), child->output_fd()}) {
        if (fd < 0) continue;
        fds.push_back({fd, POLLIN, 0});
        owners.push_back(child.get());
      }
      if (child->busy()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(child->deadline() - now).count();
        wait_ms = static_cast<int>(std::max<long long>(0, std::min<long long>(wait_ms, left + 1)));
      }
    }
    // Children with many cases queued need nothing of the runner for a while: it then waits on
    // signals only and takes what they wrote in one go, instead of waking for each case.
    bool stocked = cases_ahead > 1 && !children.empty() && signal_fd >= 0;
    size_t fewest_queued = SIZE_MAX;
    for (auto& child : children) {
      stocked = stocked && child && child->queued() >= cases_ahead / 2;
      if (child) fewest_queued = std::min(fewest_queued, child->queued());
    }
    const int nap_ms = stocked ? static_cast<int>(std::min<double>(kStockedWaitMs, fewest_queued * case_ms / 2)) : 0;
    if (nap_ms > 0) ::poll(fds.data(), 1, std::min(wait_ms, nap_ms));  // fds[0]: the signal pipe
    bool child_ended = false;
    if (!fds.empty() && ::poll(fds.data(), fds.size(), nap_ms > 0 ? 0 : wait_ms) > 0) {
      for (size_t k = 0; k < fds.size(); ++k) {
        if (fds[k].revents == 0) continue;
        if (owners[k] != nullptr) {
          owners[k]->read_from(fds[k].fd);
          continue;
        }
        const StopSignals::Seen seen = StopSignals::read();
        child_ended = child_ended || seen.child_ended;
        if (stop_signal == 0) stop_signal = seen.stop;
      }
    }
    // A child's end is noticed by waiting for it: what it forked may keep its pipes open. The
    // runner is a subreaper, so what a child forked comes to it when the child ends; such a
    // process that left its group is reaped here.
    if (stop_signal != 0) {
      for (auto& child : children) {
        if (child) child->interrupt(stop_signal);
      }
    } else if (child_ended) {
      for (;;) {
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) break;
        CaseProcess* owner = nullptr;
        for (auto& child : children) {
          if (child && child->pid() == info.si_pid) owner = child.get();
        }
        if (owner != nullptr) {
          owner->notice_end();
        } else {
          ::waitpid(info.si_pid, nullptr, 0);
        }
      }
    }
    const size_t finished_before = finished;
    for (auto& child : children) {
      if (!child) continue;
      while (child->case_done()) take(*child);
      for (const size_t n : child->take_back_queued()) {
        returned.insert(n);
        if (cases[n].exclusive) exclusive_running = false;
      }
      if (child->gone()) {
        guardian.forget(child->pid());
        child.reset();
      }
    }
    children.erase(std::remove(children.begin(), children.end(), nullptr), children.end());
    if (finished != finished_before) {
      // From the second wake that took reports on: the first one's time holds the children's start.
      const auto taken = std::chrono::steady_clock::now();
      if (finished_before > 0) {
        const double ms = std::chrono::duration<double, std::milli>(taken - last_taken).count() *
                          static_cast<double>(std::max<size_t>(children.size(), 1)) /
                          static_cast<double>(finished - finished_before);
        case_ms = case_ms == 0 ? ms : case_ms + (ms - case_ms) * kCaseTimeWeight;
      }
      last_taken = taken;
      settings.woke();
    }
  }
  for (auto& child : children) {  // ends the children and their groups
    const pid_t group = child->pid();
    child.reset();
    guardian.forget(group);
  }
  return stop_signal;
}

}  // namespace panelsim::scenario
