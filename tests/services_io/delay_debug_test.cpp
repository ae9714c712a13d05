// "Delay" in real and virtual time, and "Debug" output that never treats macro text as a format.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "support/service_harness.h"
#include "macro_runtime/commands.h"
#include "macro_runtime/macro_api.h"
#include "panelsim/errors/error_codes.h"
#include "panelsim/services/debug_output.h"
#include "panelsim/services/delay.h"

namespace {

using test_support::elapsed_ms;
using test_support::ServiceHarness;
using test_support::word;
using Clock = std::chrono::steady_clock;

TEST(DelayTest, VirtualTimeAdvancesTheClockWithoutSleeping) {
  ServiceHarness harness("", {{}, /*virtual_time=*/true, {}});
  auto& delay = harness.add<panelsim::DelayService>();
  g_Errno = 0;
  const Clock::time_point start = Clock::now();
  _Delay(60000, harness.host());
  _Delay(1500, harness.host());
  _Delay(0, harness.host());
  // The requests add up to 61.5 s, so returning within half a second shows that none of them
  // slept.
  EXPECT_LT(elapsed_ms(start), 500);
  EXPECT_EQ(delay.elapsed_ms(), 61500);
  EXPECT_EQ(g_Errno, 0);
  // Index 1 is the second request, and its clock_ms already includes that request's own delay:
  // 60000 + 1500.
  EXPECT_NE(harness.trace_lines()[1].find("\"clock_ms\":61500,\"result\":0"), std::string::npos)
      << harness.trace_lines()[1];
  EXPECT_EQ(harness.shut_down(),
            "delay: 3 requests, 61500 ms in all (virtual time, nothing slept)\n");
}

TEST(DelayTest, TheVirtualClockAddsTheLongestDelaysWithoutWrapping) {
  // The longest delay is INT32_MAX ms: a word counts with its low 32 bits on every build, so
  // 0xFFFFFFFF is -1 and refused even where a word holds it, and the clock's 64 bits cannot wrap.
  ServiceHarness harness("", {{}, /*virtual_time=*/true, {}});
  auto& delay = harness.add<panelsim::DelayService>();
  DelayParam all_ones{{static_cast<MacroWord>(int64_t{0xFFFFFFFF})}};
  EXPECT_EQ(harness.call(MACRO_CMD_DELAY, all_ones), -1);
  EXPECT_EQ(harness.error_word, panelsim::kDelayBadValue);
  DelayParam longest{{INT32_MAX}};
  for (int i = 0; i < 3; ++i) harness.call(MACRO_CMD_DELAY, longest);
  DelayParam more{{1}};
  harness.call(MACRO_CMD_DELAY, more);
  // This is 6442450942, more than 32 bits can hold; the int64_t operand keeps the test's own sum
  // from overflowing.
  const int64_t expected = 3 * int64_t{INT32_MAX} + 1;
  EXPECT_EQ(delay.elapsed_ms(), expected);
  // Five calls were made, but the refused one is not counted as a request.
  EXPECT_EQ(harness.shut_down(), "delay: 4 requests, " + std::to_string(expected) +
                                     " ms in all (virtual time, nothing slept)\n");
}

TEST(DelayTest, RealTimeSleepsTheGivenMilliseconds) {
  ServiceHarness harness;
  auto& delay = harness.add<panelsim::DelayService>();
  const Clock::time_point start = Clock::now();
  _Delay(80, harness.host());
  EXPECT_GE(elapsed_ms(start), 80);
  // The upper bound is loose so that a busy machine still passes; the lower one is exact.
  EXPECT_LT(elapsed_ms(start), 1000);
  // The service's clock adds the 80 ms that were asked for, not the time that the sleep really
  // took.
  EXPECT_EQ(delay.elapsed_ms(), 80);
  EXPECT_EQ(harness.shut_down(), "delay: 1 request, 80 ms in all\n");
}

TEST(DelayTest, ANegativeDelayFailsWithACodeAndDoesNotWait) {
  ServiceHarness harness;
  auto& delay = harness.add<panelsim::DelayService>();
  g_Errno = 0;
  const Clock::time_point start = Clock::now();
  _Delay(-1, harness.host());  // 0xFFFFFFFF from a panel macro
  // Real time is on here, so a -1 read as 4294967295 ms would block for almost 50 days.
  EXPECT_LT(elapsed_ms(start), 100);
  EXPECT_EQ(GetError(), panelsim::kDelayBadValue);
  EXPECT_EQ(delay.elapsed_ms(), 0);
}

class DebugTest : public ::testing::Test {
 protected:
  // The project text gives the harness's macro id the name pump, which is why the console lines
  // start with "debug pump". `harness` has to be declared before `debug`, because members are
  // initialised in that order and `debug` refers to a service added to it.
  DebugTest()
      : harness(std::string("[macros.pump]\nid = \"") + test_support::kHarnessMacroId + "\"\n"),
        debug(harness.add<panelsim::DebugOutputService>()) {
  }
  ServiceHarness harness;
  panelsim::DebugOutputService& debug;
};

TEST_F(DebugTest, FormatDirectivesInTheTextArePrintedAsTheyAre) {
  // Used as a printf format, this text would make %s take 42 as an address and %n write through
  // -7. Instead it stays unchanged and the two numbers follow it in decimal.
  EXPECT_EQ(_Debug(word("level %s%n %x %%"), 42, -7, harness.host()), 0);
  EXPECT_EQ(harness.console.str(), "debug pump: level %s%n %x %% 42 -7\n");
  const std::string line = harness.trace_lines().at(0);
  EXPECT_NE(line.find("\"debug\":\"level %s%n %x %%\",\"values\":[42,-7]"), std::string::npos)
      << line;
}

TEST_F(DebugTest, TextIsShownOnOneSafeLine) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"two\nlines", "two\\nlines"},
      {"tab\there", "tab\\there"},
      {"\x1b[2J wipe", "\\x1B[2J wipe"},
      {"back\\slash", "back\\\\slash"},
      {"del\x7f", "del\\x7F"},
      {"gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"},  // UTF-8 passes through
  };
  for (const Case& c : cases) {
    // Doubling backslashes keeps the escapes unambiguous: a real newline shows as \n, a typed
    // backslash and n as \\n. Escaping the ESC byte keeps macro text from controlling the
    // terminal.
    EXPECT_EQ(panelsim::printable_debug_text(c.text, std::strlen(c.text)), c.shown) << c.shown;
  }
}

TEST_F(DebugTest, NoTextShowsTheNumbersAndLongTextIsCut) {
  EXPECT_EQ(_Debug(0, 1, 2, harness.host()), 0);
  const std::string long_text(panelsim::kMaxDebugText + 500, 'a');
  EXPECT_EQ(_Debug(word(long_text.c_str()), 3, 4, harness.host()), 0);
  // The limit applies to the text alone: kMaxDebugText characters stay, then the cut marker and
  // both numbers are added. With a text word of 0, the numbers stand alone.
  EXPECT_EQ(harness.console.str(), "debug pump: 1 2\ndebug pump: " +
                                   std::string(panelsim::kMaxDebugText, 'a') + "...[cut] 3 4\n");
  EXPECT_EQ(harness.shut_down(), "debug: 2 lines\n");
}

// A listener (the live view of panelsim serve) hears each line as the console shows it.
TEST_F(DebugTest, AListenerHearsEachLineAsTheConsoleShowsIt) {
  struct Heard : panelsim::ServiceListener {
    std::vector<std::string> lines;
    void on_debug_line(const std::string& macro, const std::string& text) override {
      lines.push_back(macro + ": " + text);
    }
  } heard;
  harness.context.listener = &heard;
  _Debug(word("two\nlines"), 5, -6, harness.host());
  _Debug(0, 1, 2, harness.host());
  // `heard` is local to this test while the harness belongs to the fixture and outlives it, so the
  // pointer is cleared before `heard` goes away.
  harness.context.listener = nullptr;
  // The listener gets the macro's name and the escaped text separately, without the console's
  // "debug " prefix.
  EXPECT_EQ(heard.lines, (std::vector<std::string>{"pump: two\\nlines 5 -6", "pump: 1 2"}));
  EXPECT_EQ(harness.console.str(), "debug pump: two\\nlines 5 -6\ndebug pump: 1 2\n");
}

TEST(DebugUnboundTest, AMacroThatTheProjectDoesNotNameIsShownByItsId) {
  ServiceHarness harness;
  harness.add<panelsim::DebugOutputService>();
  _Debug(word("hi"), 0, 0, harness.host());
  EXPECT_EQ(harness.console.str(), std::string("debug ") + test_support::kHarnessMacroId + ": hi 0 0\n");
}

}  // namespace
