/*
 * Passes text from a printing thread to a slow output through a bounded string. The stream's
 * LineBuffer gathers a line and gives it to take(), which appends it to pending_ or counts it as
 * dropped; the writer thread swaps pending_ out and writes it with the mutex released. finish()
 * drains what is left and joins the writer, after which take() writes to the target directly.
 */
#include "panelsim/web/console_relay.h"

#include <algorithm>
#include <streambuf>

namespace panelsim::serve {

// Collects a line on the session thread and hands it over whole, at its end or at a flush.
class ConsoleRelay::LineBuffer : public std::streambuf {
 public:
  explicit LineBuffer(ConsoleRelay& relay) : relay_(relay) {}
  void hand_over() {
    if (line_.empty()) return;
    relay_.take(line_);
    line_.clear();
  }

 protected:
  int_type overflow(int_type c) override {
    // An eof here carries no character to store; not_eof reports success, where eof would mean
    // failure.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    line_ += traits_type::to_char_type(c);
    if (c == '\n') hand_over();
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    // Goes through overflow() so that each newline hands a line over: "a\nb" passes on "a\n" and
    // keeps "b".
    for (std::streamsize i = 0; i < count; ++i) overflow(traits_type::to_int_type(text[i]));
    return count;
  }
  int sync() override {
    hand_over();
    return 0;
  }

 private:
  ConsoleRelay& relay_;
  std::string line_;
};

ConsoleRelay::ConsoleRelay(std::ostream& target, size_t bound_bytes)
    : target_(target), bound_(bound_bytes), buffer_(std::make_unique<LineBuffer>(*this)), stream_(buffer_.get()) {
  writer_ = std::thread([this] { write_out(); });
}

ConsoleRelay::~ConsoleRelay() { finish(); }

std::string ConsoleRelay::dropped_notice(uint64_t lines, uint64_t bytes) {
  return "serve: " + std::to_string(lines) + " lines (" + std::to_string(bytes) +
         " bytes) of the console were dropped: stdout was not read fast enough\n";
}

void ConsoleRelay::take(const std::string& text) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (finished_) {
    lock.unlock();
    target_ << text << std::flush;
    return;
  }
  // Text is taken whole or not at all: with a bound of 10 and 8 bytes pending, 3 more are dropped
  // while 2 still fit.
  if (pending_.size() + text.size() > bound_) {
    // A flushed piece without a newline counts as one line.
    dropped_lines_ += std::max<size_t>(1, static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
    dropped_bytes_ += text.size();
    return;
  }
  if (dropped_lines_ > 0) {  // may pass the bound by its own length: it is worth more than a line
    pending_ += dropped_notice(dropped_lines_, dropped_bytes_);
    dropped_lines_ = dropped_bytes_ = 0;
  }
  pending_ += text;
  lock.unlock();
  taken_.notify_one();
}

void ConsoleRelay::write_out() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    taken_.wait(lock, [&] { return !pending_.empty() || finishing_; });
    if (pending_.empty()) return;  // finishing, and all written
    std::string now;
    // Leaves pending_ empty, so take() has the whole bound again while this batch is being
    // written.
    now.swap(pending_);
    lock.unlock();
    target_ << now << std::flush;  // may wait for the reader: the session does not
    lock.lock();
  }
}

void ConsoleRelay::finish() {
  // Hands over an unfinished line first, and before the lock, since take() locks the same mutex.
  buffer_->hand_over();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second call, such as the destructor's after an explicit finish(), must not join the writer
    // again.
    if (finished_) return;
    finishing_ = true;
  }
  taken_.notify_one();
  writer_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  // Drops that no later line came to report are told here.
  if (dropped_lines_ > 0) target_ << dropped_notice(dropped_lines_, dropped_bytes_) << std::flush;
  dropped_lines_ = dropped_bytes_ = 0;
}

}  // namespace panelsim::serve
