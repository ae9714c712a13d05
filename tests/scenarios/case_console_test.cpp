// The session's console of a case: every byte goes on to the descriptor as written, and the
// "debug" lines are kept whatever pieces the session writes them in, up to a bound.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "panelsim/case_pool/case_console.h"

namespace {

using panelsim::scenario::CaseConsole;
using panelsim::scenario::kKeptDebugBytes;

// What went through to a pipe's other end.
std::string drained(int fd) {
  std::string text;
  char chunk[65536];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
  return text;
}

TEST(CaseConsole, PassesEveryByteOnAndKeepsTheDebugLinesWhateverThePieces) {
  const std::string text =
      "retentive: R not stored\ndebug pump: level 42\ndebugger attached\n  debug indented\ndebug \ndebug last";
  const std::vector<std::string> expected = {"pump: level 42", "", "last"};
  for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, text.size()}) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    std::vector<std::string> debug;
    {
      CaseConsole console(ends[1]);
      for (size_t at = 0; at < text.size(); at += piece) console << text.substr(at, piece) << std::flush;
      debug = console.debug_lines();
    }
    ::close(ends[1]);
    EXPECT_EQ(drained(ends[0]), text) << "pieces of " << piece;
    // The last line, without its end yet, counts as written so far.
    EXPECT_EQ(debug, expected) << "pieces of " << piece;
    ::close(ends[0]);
  }
}

TEST(CaseConsole, PastItsBoundItCountsTheDebugLinesItDoesNotKeep) {
  const int null = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(null, 0);
  CaseConsole console(null);
  const std::string line(1000, 'x');
  const size_t kept = kKeptDebugBytes / line.size();
  for (size_t i = 0; i < kept + 5; ++i) console << "debug " << line << "\n";
  const std::vector<std::string> debug = console.debug_lines();
  ASSERT_EQ(debug.size(), kept + 1);
  EXPECT_EQ(debug[kept - 1], line);
  EXPECT_EQ(debug.back(), "(5 more debug lines, past the 1024 KiB that a case keeps)");
  ::close(null);
}

}  // namespace
