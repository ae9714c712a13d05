// The trace: every line is JSON, also when the texts that macros hand over (variable names, SQL,
// debug text, command names) are not UTF-8 or are cut in the middle of a character.
#include <iconv.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "macro_runtime/service_records.h"
#include "macro_runtime/variable_records.h"
#include "panelsim/dispatch/trace.h"
#include "sim_fixture.h"

namespace {

using panelsim::Trace;
using panelsim_test::kPaircopyId;
using panelsim_test::Sim;

// Whether the system's iconv takes `text` as UTF-8, as a JSON reader does.
bool is_utf8(const std::string& text) {
  iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::vector<char> out(4 * text.size() + 4);
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* to = out.data();
  size_t out_left = out.size();
  const bool ok = iconv(cd, &in, &in_left, &to, &out_left) != static_cast<size_t>(-1) && in_left == 0;
  iconv_close(cd);
  return ok;
}

TEST(Trace, QuotedTextIsAlwaysValidJsonText) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"1", "\"1\""},
      {"a\"b\\c\n\t\r", "\"a\\\"b\\\\c\\n\\t\\r\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
      {"\xe4\xb8\xad\xf0\x9f\x98\x80", "\"\xe4\xb8\xad\xf0\x9f\x98\x80\""},  // passes unchanged
      {"\xff", "\"\\ufffd\""},                            // no UTF-8 byte at all
      {"ab\xe4\xb8", "\"ab\\ufffd\\ufffd\""},             // a character cut short
      {"\xe4\xb8x", "\"\\ufffd\\ufffdx\""},               // ... and followed by ASCII
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                 // overlong '/'
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},      // an encoded surrogate
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // above U+10FFFF
      {"\x80z", "\"\\ufffdz\""},                          // a lone continuation byte
  };
  for (const Case& c : cases) {
    const std::string quoted = Trace::quote(c.text);
    EXPECT_EQ(quoted, c.quoted);
    EXPECT_TRUE(is_utf8(quoted)) << quoted;
  }
}

TEST(Trace, LinesStayUtf8WhateverTextsTheMacrosSend) {
  const auto trace_file = panelsim_test::fresh_dir("trace") / "trace.jsonl";
  panelsim::SimulatorOptions options;
  options.trace_file = trace_file;
  Sim s(panelsim_test::small_project("[database]\npath = \":memory:\"\n"), options);
  int32_t err = 0;
  uint8_t buffer[2] = {};
  MemParam get{buffer, kPaircopyId, "\xff\xfe", 0, 2};
  s.call("GetMem", &get, &err);
  // The trace keeps 64 bytes of a name: this one is cut inside its last character.
  const std::string long_name = std::string(63, 'n') + "\xe4\xb8\xad";
  MemParam cut{buffer, kPaircopyId, long_name.c_str(), 0, 2};
  s.call("SetMem", &cut, &err);
  // Debug text is cut after 1024 bytes, here inside a character.
  const std::string long_text = std::string(1023, 'x') + "\xe4\xb8\xad";
  DebugParam debug{{reinterpret_cast<MacroWord>(long_text.c_str()), 1, 2}};
  s.call("Debug", &debug, &err);
  SqlCmdParam sql{{reinterpret_cast<MacroWord>("SELECT '\xc3'"), 0}};
  s.call("SqlCmd", &sql, &err);
  s.call("Get\x80Mem", &get, &err);
  s.sim.reset();

  std::ifstream in(trace_file);
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    EXPECT_TRUE(is_utf8(line)) << line.substr(0, 200);
    EXPECT_NE(line.find("\\ufffd"), std::string::npos) << line.substr(0, 200);
  }
  EXPECT_EQ(lines, 5);
}

}  // namespace

namespace {

// The cap: a line that fits exactly is written, the next one is replaced by the note, and the
// trace writes nothing after it, not even the lines of requests still open.
TEST(Trace, TheCapCutsAtTheFirstLineThatWouldPassIt) {
  std::ostringstream out;
  Trace trace(&out);
  const std::string line = R"({"macro":"m","command":"Delay","depth":1,"result":0,"error":0})" "\n";
  trace.set_cap(2 * line.size());
  for (int i = 0; i < 2; ++i) {
    trace.begin("m", "Delay", 1);
    trace.end(0, 0);
  }
  EXPECT_EQ(out.str(), line + line);
  EXPECT_FALSE(trace.was_cut());
  trace.begin("m", "CallMacro", 1);
  trace.begin("m", "Delay", 2);
  trace.end(0, 0);
  EXPECT_TRUE(trace.was_cut());
  EXPECT_FALSE(trace.enabled());
  trace.abandon("crashed");
  EXPECT_EQ(out.str(), line + line +
                           R"({"trace_cut":true,"cap_bytes":)" + std::to_string(2 * line.size()) +
                           R"(,"note":"the trace reached its size cap; later requests are not written"})" "\n");
}

TEST(Trace, AbandonWritesTheOpenRequestsInnermostFirst) {
  std::ostringstream out;
  Trace trace(&out);
  trace.begin("a", "CallMacro", 1);
  trace.annotate("target_name", "b");
  trace.begin("b", "Delay", 2);
  trace.abandon("timed out");
  EXPECT_EQ(out.str(), R"({"macro":"b","command":"Delay","depth":2,"ended":"timed out"})" "\n"
                       R"({"macro":"a","command":"CallMacro","depth":1,"target_name":"b","ended":"timed out"})" "\n");
  trace.begin("a", "Delay", 1);  // the next run's lines are whole again
  trace.end(0, 0);
  EXPECT_NE(out.str().find(R"({"macro":"a","command":"Delay","depth":1,"result":0,"error":0})"), std::string::npos);
}

}  // namespace

namespace {

// A clock of the test's that counts how often it is read.
struct CountedClock {
  int64_t now_ms = 0;
  mutable int reads = 0;
  panelsim::TraceClock trace_clock() const {
    return {[](const void* c) {
              const auto* clock = static_cast<const CountedClock*>(c);
              ++clock->reads;
              return clock->now_ms;
            },
            this};
  }
};

// Every line starts with the owner's time: a request's when it was answered, an abandoned one's
// when its run ended, a mark's at the run's own times, the cut's when the cap was reached.
TEST(Trace, EveryLineStartsWithTheTimeOfItsClock) {
  std::ostringstream out;
  Trace trace(&out);
  CountedClock clock;
  trace.set_clock(clock.trace_clock());
  trace.mark_run_start({"a", "every 1 s", 1000});
  clock.now_ms = 1250;
  trace.begin("a", "Delay", 1);
  trace.end(0, 0);
  trace.begin("a", "CallMacro", 1);
  clock.now_ms = 1500;
  trace.abandon("crashed");
  panelsim::TraceRun ended{"a", "every 1 s", 1000, 1500};
  ended.ended = "crashed";
  trace.mark_run_end(ended);
  trace.mark_run_end({"a", "by hand", 2000, 2010, 7});
  EXPECT_EQ(out.str(),
            R"({"t_ms":1000,"run":"start","macro":"a","cause":"every 1 s"})" "\n"
            R"({"t_ms":1250,"macro":"a","command":"Delay","depth":1,"result":0,"error":0})" "\n"
            R"({"t_ms":1500,"macro":"a","command":"CallMacro","depth":1,"ended":"crashed"})" "\n"
            R"({"t_ms":1500,"run":"end","macro":"a","cause":"every 1 s","start_ms":1000,"end_ms":1500,"ended":"crashed"})" "\n"
            R"({"t_ms":2010,"run":"end","macro":"a","cause":"by hand","start_ms":2000,"end_ms":2010,"result":7})" "\n");
  trace.set_cap(out.str().size() + 1);
  trace.mark_run_start({"b", "by hand", 3000});
  EXPECT_TRUE(trace.was_cut());
  EXPECT_NE(out.str().find("\n" R"({"t_ms":1500,"trace_cut":true,)"), std::string::npos) << out.str();
}

// The trace is off for most runs: one that writes nothing never reads the clock, and a scope
// gives the trace back the clock it had.
TEST(Trace, ADisabledTraceReadsNoClockAndAScopeRestoresTheClock) {
  CountedClock session, outer;
  Trace off;
  off.set_clock(session.trace_clock());
  off.mark_run_start({"a", "by hand", 0});
  off.begin("a", "Delay", 1);
  off.end(0, 0);
  off.abandon("crashed");
  EXPECT_EQ(session.reads, 0);

  std::ostringstream out;
  Trace trace(&out);
  outer.now_ms = 5;
  session.now_ms = 9;
  trace.set_clock(outer.trace_clock());
  {
    panelsim::TraceClockScope scope(trace, session.trace_clock());
    trace.begin("a", "Delay", 1);
    trace.end(0, 0);
  }
  trace.begin("a", "Delay", 1);
  trace.end(0, 0);
  EXPECT_EQ(out.str(), R"({"t_ms":9,"macro":"a","command":"Delay","depth":1,"result":0,"error":0})" "\n"
                       R"({"t_ms":5,"macro":"a","command":"Delay","depth":1,"result":0,"error":0})" "\n");
}

}  // namespace

namespace {

// Counts the flushes that reach the stream's buffer.
class FlushCount : public std::stringbuf {
 public:
  int flushes = 0;

 protected:
  int sync() override {
    ++flushes;
    return std::stringbuf::sync();
  }
};

// A trace written after each run (a scenario case's) is flushed at each run's end mark, so that
// a next run that ends the process (a sanitizer's report, a kill) leaves the runs before whole.
TEST(Trace, ARunsEndMarkFlushesATraceWrittenAfterEachRun) {
  FlushCount buffer;
  std::ostream out(&buffer);
  Trace trace(&out);
  trace.flush_each_line(false);
  trace.mark_run_start({"a", "by hand", 0});
  trace.begin("a", "Delay", 1);
  trace.end(0, 0);
  EXPECT_EQ(buffer.flushes, 0);
  trace.mark_run_end({"a", "by hand", 0, 5});
  EXPECT_EQ(buffer.flushes, 1);
}

// A stream that counts the writes that reach it, as the system calls of a file would be.
class CountingBuffer : public std::stringbuf {
 public:
  int writes = 0;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    ++writes;
    return std::stringbuf::xsputn(s, n);
  }
};

// A trace read after the session is written in blocks, not once per line, and is whole after
// flush(): each line once, in order.
TEST(Trace, ATraceReadAfterTheSessionIsWrittenInBlocks) {
  CountingBuffer buffer;
  std::ostream out(&buffer);
  Trace trace(&out);
  trace.flush_each_line(false);
  for (int i = 0; i < 1000; ++i) {
    trace.begin("m", "GetMem", 1);
    trace.annotate_number("index", i);
    trace.end(1, 0);
  }
  trace.flush();
  EXPECT_LE(buffer.writes, 2);  // 1000 lines of about 70 bytes: one 64 KiB block and the rest
  std::istringstream lines(buffer.str());
  int n = 0;
  for (std::string line; std::getline(lines, line); ++n) {
    ASSERT_EQ(line, R"({"macro":"m","command":"GetMem","depth":1,"index":)" + std::to_string(n) +
                        R"(,"result":1,"error":0})");
  }
  EXPECT_EQ(n, 1000);
}

// A kept trace holds the last lines, in order, and the count of every request; its first line says
// what it left out. The lines of a stop are kept like the others.
TEST(KeptTrace, KeepsTheLastLinesAndCountsEveryRequest) {
  panelsim::KeptTrace kept(3);
  {
    Trace trace;
    trace.keep_in(&kept);
    EXPECT_TRUE(trace.enabled());
    for (int i = 0; i < 4; ++i) {
      trace.begin("m", "GetMem", 1);
      trace.annotate("variable", "1");
      trace.annotate_number("index", i);
      trace.end(1, 0);
    }
    trace.begin("m", "NoSuchCommand", 1);
    trace.end(0, 0);
    trace.begin("m", "Delay", 1);
    trace.abandon("stopped");
  }  // the kept lines own their texts: the trace and the names it was given may go
  EXPECT_EQ(kept.left_out(), 3u);
  EXPECT_EQ(kept.text(),
            R"x({"kept_lines":3,"left_out":3,"requests":6,"counts":{"GetMem":4,"Delay":1,"(not a command)":1}})x" "\n"
            R"({"macro":"m","command":"GetMem","depth":1,"variable":"1","index":3,"result":1,"error":0})" "\n"
            R"({"macro":"m","command":"NoSuchCommand","depth":1,"result":0,"error":0})" "\n"
            R"({"macro":"m","command":"Delay","depth":1,"ended":"stopped"})" "\n");
}

// The line of a request whose record has words: the same text kept as written at once.
TEST(KeptTrace, AKeptLineReadsAsTheLineWrittenAtOnce) {
  const MacroWord words[] = {7, -2, static_cast<MacroWord>(0x1234)};
  std::ostringstream out;
  Trace written(&out);
  panelsim::KeptTrace kept;
  Trace keeping;
  keeping.keep_in(&kept);
  for (Trace* trace : {&written, &keeping}) {
    trace->begin("m", "Outport", 1);
    trace->annotate_words(words, 3, 0b100);
    trace->annotate("hex", "0a\"b");
    trace->annotate_json("injected", "true");
    trace->end(-1, 3);
  }
  const std::string line = out.str();
  EXPECT_EQ(line, R"({"macro":"m","command":"Outport","depth":1,"words":[7,-2,"0x1234"],"hex":"0a\"b","injected":true,"result":-1,"error":3})" "\n");
  EXPECT_EQ(kept.text().substr(kept.text().find('\n') + 1), line);
}

}  // namespace
