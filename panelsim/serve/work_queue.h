#ifndef PANELSIM_SERVE_WORK_QUEUE_H
#define PANELSIM_SERVE_WORK_QUEUE_H

// The work that HTTP handler threads hand to the session thread: they never touch the session
// themselves. A handler posts a task and waits for its answer; the session thread runs the tasks
// between its runs. Once closed, the queue drops what is left and refuses more, so that no
// handler waits for a session that has ended.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include "panelsim/serve/api_error.h"

namespace panelsim::serve {

class WorkQueue {
 public:
  // From any thread. False when the queue is closed.
  bool post(std::function<void()> task);
  // On the session thread: waits until a task is posted or `deadline` passes.
  void wait(std::chrono::steady_clock::time_point deadline);
  // On the session thread: runs the tasks posted so far, in order.
  void run_pending();
  // Drops what is queued (their callers hear "the session is ending") and refuses more.
  void close();

  // From a handler thread: `function` on the session thread, its result (or its exception) back
  // here. ApiError 503 when the session does not answer within `patience` or is ending.
  template <class Function>
  auto call(Function function, std::chrono::milliseconds patience) -> decltype(function()) {
    using Result = decltype(function());
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> answer = promise->get_future();
    const bool posted = post([promise, function]() mutable {
      try {
        promise->set_value(function());
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    if (!posted) throw ApiError(503, "the session is ending");
    if (answer.wait_for(patience) != std::future_status::ready) {
      throw ApiError(503, "the session did not answer in time: a run is still going");
    }
    try {
      return answer.get();
    } catch (const std::future_error&) {
      throw ApiError(503, "the session is ending");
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
