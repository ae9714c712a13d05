// The hand-over from the HTTP handlers to the session thread: a caller hears at once when the
// session ends, and a task whose caller gave up is never carried out.

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "panelsim/web/work_queue.h"

namespace panelsim::serve {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// What a call() on another thread ended with: its result, or the status and words of its ApiError.
struct Answer {
  int value = 0;
  int status = 0;
  std::string error;
  milliseconds took{};
};

template <class Function>
std::future<Answer> call_on_a_thread(WorkQueue& work, Function function, milliseconds patience) {
  return std::async(std::launch::async, [&work, function, patience] {
    Answer answer;
    const auto start = Clock::now();
    try {
      answer.value = work.call(function, patience);
    } catch (const ApiError& error) {
      answer.status = error.status();
      answer.error = error.what();
    }
    answer.took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    return answer;
  });
}

// The session thread's side: waits for the next task to be posted.
void wait_for_a_task(WorkQueue& work) { work.wait(Clock::now() + std::chrono::seconds(10)); }

TEST(WorkQueue, ResultsAndErrorsComeBackToTheCaller) {
  WorkQueue work;
  auto ok = call_on_a_thread(work, [] { return 7; }, std::chrono::seconds(10));
  wait_for_a_task(work);
  work.run_pending();
  EXPECT_EQ(ok.get().value, 7);

  auto refused = call_on_a_thread(work, []() -> int { throw ApiError(400, "no such area"); }, std::chrono::seconds(10));
  wait_for_a_task(work);
  work.run_pending();
  const Answer answer = refused.get();
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.error, "no such area");
}

// A caller waiting behind a long run hears at once that the session ends, not when its patience
// runs out; and a closed queue takes nothing more.
TEST(WorkQueue, ClosingAnswersEveryWaitingCallerAtOnce) {
  WorkQueue work;
  std::atomic<int> ran{0};
  auto first = call_on_a_thread(work, [&] { return ++ran; }, std::chrono::seconds(20));
  wait_for_a_task(work);
  auto second = call_on_a_thread(work, [&] { return ++ran; }, std::chrono::seconds(20));
  work.close();
  for (auto* waiting : {&first, &second}) {
    const Answer answer = waiting->get();
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.error, WorkQueue::kEnding);
    EXPECT_LT(answer.took.count(), 1000);
  }
  work.run_pending();
  EXPECT_EQ(ran, 0);
}

// Answered "nothing was done" means nothing is done: the session, free again, skips the task.
TEST(WorkQueue, ATaskWhoseCallerGaveUpIsNeverCarriedOut) {
  WorkQueue work;
  std::atomic<bool> ran{false};
  auto given_up = call_on_a_thread(work, [&] { return ran = true, 1; }, milliseconds(50));
  const Answer answer = given_up.get();  // nobody runs the tasks meanwhile: a long run
  EXPECT_EQ(answer.status, 503);
  EXPECT_EQ(answer.error, WorkQueue::kTooLate);
  work.run_pending();
  EXPECT_FALSE(ran);
}

// A task that the session started before the caller's patience ran out is carried out, so its
// caller waits for its answer instead of hearing that nothing was done.
TEST(WorkQueue, ATaskStartedInTimeIsAnsweredWhenItEnds) {
  WorkQueue work;
  auto slow = call_on_a_thread(work,
                               [] {
                                 std::this_thread::sleep_for(milliseconds(300));  // outlasts the patience
                                 return 5;
                               },
                               milliseconds(50));
  wait_for_a_task(work);
  work.run_pending();
  const Answer answer = slow.get();
  EXPECT_EQ(answer.status, 0) << answer.error;
  EXPECT_EQ(answer.value, 5);
}

}  // namespace
}  // namespace panelsim::serve
