// The session's console relay: the session never waits for stdout; what does not fit in the
// bound is dropped in whole lines, counted, and said where it would have been.

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

#include <gtest/gtest.h>

#include "panelsim/web/console_relay.h"

namespace panelsim::serve {
namespace {

// A stdout that nobody reads until release(): a write waits there.
class HeldOutput : public std::streambuf {
 public:
  void wait_until_written_to() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return entered_; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  void wait_for(const std::string& text) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return text_ == text; });
  }

 protected:
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    text_.append(data, static_cast<size_t>(count));
    changed_.notify_all();
    return count;
  }
  int_type overflow(int_type c) override {
    const char one = traits_type::to_char_type(c);
    xsputn(&one, 1);
    return c;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false, released_ = false;
  std::string text_;
};

TEST(ConsoleRelay, LinesPastTheBoundAreDroppedWholeAndCountedWhereTheyWere) {
  HeldOutput held;
  std::ostream target(&held);
  ConsoleRelay relay(target, /*bound_bytes=*/100);
  relay.stream() << "first\n";
  held.wait_until_written_to();  // the writer waits for the reader from here on; the session does not
  std::string kept, all;
  for (int i = 10; i < 20; ++i) {
    const std::string line = "line " + std::to_string(i) + " ...........\n";  // 20 bytes
    EXPECT_EQ(line.size(), 20u);
    if (i < 15) kept += line;
    relay.stream() << line;
  }
  relay.stream() << "a line cut ";  // a partial line waits for its end
  held.release();
  held.wait_for("first\n" + kept);  // the reader has caught up
  relay.stream() << "at last\n";
  relay.finish();
  EXPECT_EQ(held.text(), "first\n" + kept + ConsoleRelay::dropped_notice(5, 100) + "a line cut at last\n");
}

TEST(ConsoleRelay, WhatIsDroppedLastIsSaidAtTheEnd) {
  HeldOutput held;
  std::ostream target(&held);
  ConsoleRelay relay(target, /*bound_bytes=*/10);
  relay.stream() << "first\n";
  held.wait_until_written_to();
  relay.stream() << "0123456789\n" << std::flush;  // 11 bytes: over the bound alone
  held.release();
  relay.finish();
  relay.stream() << "after the end, written at once\n";
  EXPECT_EQ(held.text(), "first\n" + ConsoleRelay::dropped_notice(1, 11) + "after the end, written at once\n");
}

}  // namespace
}  // namespace panelsim::serve
