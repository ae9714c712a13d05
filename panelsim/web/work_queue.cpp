/*
 * Queues tasks under a mutex for another thread, and takes them out in one swap so that they run
 * or are destroyed with the mutex free.
 */
#include "panelsim/web/work_queue.h"

namespace panelsim::serve {

bool WorkQueue::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return false;
    tasks_.push_back(std::move(task));
  }
  posted_.notify_one();
  return true;
}

void WorkQueue::wait(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Checked before sleeping too, so an earlier post or close returns at once.
  posted_.wait_until(lock, deadline, [&] { return closed_ || !tasks_.empty(); });
}

void WorkQueue::run_pending() {
  std::deque<std::function<void()>> now;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A task posted while these run waits for the next call.
    now.swap(tasks_);
  }
  for (auto& task : now) task();
}

void WorkQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the same lock as the swap, so no later post can leave a task behind.
    closed_ = true;
    dropped.swap(tasks_);
  }
  posted_.notify_all();
  // Destroyed here, outside the lock: their promises break, and their callers hear so at once.
}

}  // namespace panelsim::serve
