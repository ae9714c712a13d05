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
