// Injected faults: the rule syntax and the library's -4 and 0 results in a real plug-in (their
// answers: error_codes_test.cpp, with every other way a command fails).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panelsim/commands/command_catalog.h"
#include "panelsim/commands/fault_injection.h"
#include "sim_fixture.h"

namespace {

using panelsim::FaultInjection;
using panelsim_test::Sim;

TEST(FaultRules, Parse) {
  const auto every = FaultInjection::parse("GetMem:4");
  EXPECT_EQ(every.code, 4);
  EXPECT_EQ(every.nth, 0u);
  const auto third = FaultInjection::parse("Utf8-Utf16:-7@3");
  EXPECT_EQ(third.code, -7);
  EXPECT_EQ(third.nth, 3u);
  const auto named = FaultInjection::parse("RecvSocket:kSocketTimeout@2");  // a code by its name
  EXPECT_EQ(named.code, 34);
  EXPECT_EQ(named.nth, 2u);
  for (const char* text : {"GetMem:4", "Utf8-Utf16:-7@3", "RecvSocket:34@2"}) {
    EXPECT_EQ(FaultInjection::text(FaultInjection::parse(text)), text);  // what the summary shows
  }
  for (const char* bad : {"GetMem", "getmem:4", "GetMem:kNoSuchCode", "GetMem:kOk", ":4", "GetMem:", "GetMem:x", "GetMem:0",
                          "GetMem:4@0", "GetMem:4@", "GetMem:4@two", "GetMem:99999999999"}) {
    EXPECT_THROW(FaultInjection::parse(bad), std::invalid_argument) << bad;
  }
}

// Rules added and taken away while the session runs (serve's page): a rule's N counts the
// requests of its command from when it was added; the first rule that fires gives the code.
TEST(FaultRules, ARuleAddedLaterCountsFromThenAndOneTakenAwayFiresNoMore) {
  FaultInjection faults;
  int32_t code = 0;
  const auto request = [&](int command) {
    code = 0;
    return faults.should_fail(command, &code) ? code : 0;
  };
  EXPECT_EQ(request(panelsim::kGetMem), 0);  // no rule: nothing fails
  faults.add(FaultInjection::parse("GetMem:5@2"));
  EXPECT_EQ(request(panelsim::kGetMem), 0);  // the first since the rule came
  EXPECT_EQ(request(panelsim::kSetMem), 0);  // another command's does not count
  EXPECT_EQ(request(panelsim::kGetMem), 5);
  EXPECT_EQ(request(panelsim::kGetMem), 0);
  faults.add(FaultInjection::parse("GetMem:6"));
  faults.add(FaultInjection::parse("SetMem:7"));
  EXPECT_EQ(request(panelsim::kGetMem), 6);
  faults.remove(1);  // GetMem:6
  ASSERT_EQ(faults.rules().size(), 2u);
  EXPECT_EQ(FaultInjection::text(faults.rules()[1]), "SetMem:7");
  EXPECT_EQ(faults.fired(0), 1u);
  EXPECT_EQ(request(panelsim::kGetMem), 0);
  EXPECT_EQ(request(panelsim::kSetMem), 7);
  EXPECT_EQ(faults.fired(1), 1u);
  faults.remove(1);
  faults.remove(0);
  EXPECT_FALSE(faults.active());
}

const char kProbe[] = R"(
[macros.test_faultprobe]
id = "5e0c7a1b9d2f4e3a8b6c1d0e9f8a7b6c"
[macros.test_faultprobe.variables]
"1" = { area = "W", first = 20, length = 2 }
"2" = { area = "W", first = 22, length = 2 }
)";

TEST(FaultInjection, DrivesTheLibrarysResults) {
  struct Case {
    const char* rule;  // "" for none
    int runs;
    uint32_t result;   // what _GetMem returned in the last run, as a 16-bit word
    uint32_t error;    // GetError() after it
  };
  const Case cases[] = {
      {"", 1, 1, 0},
      {"GetMem:4", 1, 0xFFFC, 4},     // code 4: the library answers -4
      {"GetMem:7", 1, 0, 7},          // any other code: 0
      {"GetMem:9@2", 1, 1, 0},        // the second request has not come yet
      {"GetMem:9@2", 2, 0, 9},
      {"GetMem:9@1", 2, 1, 9},        // the first run failed; the second succeeds, the word keeps 9
      {"SetMem:4", 1, 0, 0},          // the probe's own writes fail: nothing is stored
  };
  for (const Case& c : cases) {
    panelsim::SimulatorOptions options;
    if (*c.rule) options.faults.push_back(FaultInjection::parse(c.rule));
    Sim s(panelsim_test::small_project(kProbe), options);
    for (int i = 0; i < c.runs; ++i) s.sim->run("test_faultprobe");
    EXPECT_EQ(s.element("W", 22), c.result) << c.rule << " x" << c.runs;
    EXPECT_EQ(s.element("W", 23), c.error) << c.rule << " x" << c.runs;
  }
}

}  // namespace
