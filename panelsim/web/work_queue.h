#ifndef PANELSIM_WEB_WORK_QUEUE_H
#define PANELSIM_WEB_WORK_QUEUE_H

// The work that HTTP handler threads hand to the session thread: they never touch the session
// themselves. A handler posts a task and waits for its answer; the session thread runs the tasks
// between its runs. A task whose caller gave up waiting is dropped, never carried out: the caller
// was answered that nothing was done. Once closed, the queue drops what is left (their callers
// hear at once that the session is ending) and refuses more.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include "panelsim/web/api_error.h"

namespace panelsim::serve {

// Who a task belongs to once it is posted: the session thread, which starts it, or its caller,
// who gave up on it first. Decided once, by whichever comes first.
class TaskClaim {
 public:
  // The session thread's: true when the task may run.
  bool start() { return settle(kStarted); }
  // The caller's: true when the task will never run.
  bool give_up() { return settle(kGivenUp); }

 private:
  enum State { kWaiting, kStarted, kGivenUp };
  bool settle(State to) {
    State waiting = kWaiting;
    return state_.compare_exchange_strong(waiting, to);
  }
  std::atomic<State> state_{kWaiting};
};

class WorkQueue {
 public:
  static constexpr const char* kEnding = "the session is ending";
  static constexpr const char* kTooLate =
      "the session did not answer in time: a run is still going; nothing was done";

  // From any thread. False when the queue is closed.
  bool post(std::function<void()> task);
  // On the session thread: waits until a task is posted or `deadline` passes.
  void wait(std::chrono::steady_clock::time_point deadline);
  // On the session thread: runs the tasks posted so far, in order.
  void run_pending();
  // Drops what is queued (their callers hear kEnding) and refuses more.
  void close();

  // From a handler thread: `function` on the session thread, its result (or its exception) back
  // here. ApiError 503 kEnding when the session is ending; 503 kTooLate when the session did not
  // start it within `patience`, and then it never runs. Once started it is waited for to its end.
  template <class Function>
  auto call(Function function, std::chrono::milliseconds patience) -> decltype(function()) {
    using Result = decltype(function());
    // Only the task holds the promise, so that a task dropped unrun breaks it.
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> answer = promise->get_future();
    auto claim = std::make_shared<TaskClaim>();
    const bool posted = post([promise, claim, function]() mutable {
      if (!claim->start()) return;
      try {
        promise->set_value(function());
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    promise.reset();
    if (!posted) throw ApiError(503, kEnding);
    if (answer.wait_for(patience) != std::future_status::ready && claim->give_up()) {
      throw ApiError(503, kTooLate);
    }
    try {
      return answer.get();
    } catch (const std::future_error&) {
      throw ApiError(503, kEnding);
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
  bool closed_ = false;
};

}  // namespace panelsim::serve

#endif
