#ifndef PANELSIM_WEB_CONSOLE_RELAY_H
#define PANELSIM_WEB_CONSOLE_RELAY_H

// What the session prints (debug lines, the services' reports), taken from the session thread
// without ever waiting for whoever reads stdout: lines go into a bounded buffer that a thread of
// its own writes out. When the buffer is full (nobody reads stdout, or too slowly) whole lines
// are dropped and counted, and a line says so where they would have been.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace panelsim::serve {

class ConsoleRelay {
 public:
  static constexpr size_t kDefaultBound = 256 * 1024;

  explicit ConsoleRelay(std::ostream& target, size_t bound_bytes = kDefaultBound);
  ~ConsoleRelay();  // finish()
  ConsoleRelay(const ConsoleRelay&) = delete;
  ConsoleRelay& operator=(const ConsoleRelay&) = delete;

  // The stream to print to, from one thread (the session's).
  std::ostream& stream() { return stream_; }
  // Writes everything out, however long the reader takes, and stops the writer: from then on
  // the stream writes to the target itself.
  void finish();

  // "serve: N lines (B bytes) of the console were dropped: ..."
  static std::string dropped_notice(uint64_t lines, uint64_t bytes);

 private:
  class LineBuffer;
  void take(const std::string& text);  // from the session thread, never waiting for the target
  void write_out();                     // the writer thread

  std::ostream& target_;
  const size_t bound_;
  std::unique_ptr<LineBuffer> buffer_;
  std::ostream stream_;
  std::mutex mutex_;
  std::condition_variable taken_;
  std::string pending_;
  uint64_t dropped_lines_ = 0, dropped_bytes_ = 0;
  bool finishing_ = false;
  bool finished_ = false;
  std::thread writer_;
};

}  // namespace panelsim::serve

#endif
