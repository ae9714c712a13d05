// The summary's lines about failed requests, over test_failer's failing requests, injected faults
// that fired or never fired, and failures that --allow-failure accepts.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "panelsim/cli/failure_summary.h"
#include "panelsim/commands/command_code.h"
#include "panelsim/commands/fault_injection.h"
#include "sim_fixture.h"

namespace {

using panelsim::FailureKind;
using panelsim_test::Sim;

// Binds one variable, "1", to element 30 of W with length 1. The failures rest on that: "nope" is
// a name with no binding, and index 1 of "1" is already past the end. A second binding or a
// greater length would change the expected lines.
const char kFailer[] = R"(
[database]
path = ":memory:"
[macros.test_failer]
id = "fcebf37533da458b9a710597d3bce179"
[macros.test_failer.variables]
"1" = { area = "W", first = 30, length = 1 }
)";

// The rows below fill these fields by position, so a new field belongs at the end or needs a value
// in every row.
struct Case {
  const char* what;
  // The bits add up: 3 is 1 + 2, so the run makes both the read of "nope" and the write past "1".
  // The write is request 2 when bit 2 is set alone and request 3 when bit 1 is set too, because
  // the failing read then comes before it.
  int mode;                          // test_failer's bits
  // All runs go through one simulator, so the counts grow over them while the request number
  // starts again in each run: mode 3 run twice gives 2x on each line and 4 in the total. The rule
  // GetMem:199@2 fires in run 2, so its case needs more than one run.
  int runs;
  std::vector<const char*> fails;    // --fail rules
  // Command and code must both match: SetMem:5 does not cover a SetMem that fails with code 4. The
  // code may be given as a number or by name, as GetMem:3 and GetMem:kUnknownVariable show.
  std::vector<const char*> allowed;  // --allow-failure rules
  // True in the rows whose text counts at least one failed request, false where it says "none". A
  // rule that never fired or never matched does not make it true.
  bool unexpected;                   // the verdict: a request failed that was neither
  // Compared as a whole, column spaces included. The injected and allowed sections appear only
  // when such rules were given, even with a count of 0, and in that order. The codes come last,
  // each listed once in rising order, and are left out when no request failed.
  const char* lines;                 // what print_failures writes
};

TEST(RequestFailures, SummaryLines) {
  // One failure is counted in one section only. With both --fail GetMem:199@2 and --allow-failure
  // GetMem:199, the failure is listed as injected, and the allowance is reported as never matched.
  const Case cases[] = {
      {"nothing fails", 0, 1, {}, {}, false, "failed requests: none\n"},
      {"unknown variable", 1, 1, {}, {}, true,
       "failed requests: 1\n"
       "  GetMem       code 3   kUnknownVariable         1x  first: test_failer, request 2 of run 1, variable \"nope\" index 0, 2 bytes\n"
       "the codes:\n"
       "  code 3 kUnknownVariable: a variable name that the macro does not bind\n"},
      {"write past the variable", 2, 1, {}, {}, true,
       "failed requests: 1\n"
       "  SetMem       code 4   kOutOfRange              1x  first: test_failer, request 2 of run 1, variable \"1\" index 1, 2 bytes\n"
       "the codes:\n"
       "  code 4 kOutOfRange: a transfer that would run past the variable, or starts below element 0\n"},
      {"unknown CallMacro target", 4, 1, {}, {}, true,
       "failed requests: 1\n"
       "  CallMacro    code 2   kUnknownMacro            1x  first: test_failer, request 2 of run 1, target \"00000000000040008000000000000000\"\n"
       "the codes:\n"
       "  code 2 kUnknownMacro: a macro ID that the project does not bind (variable owner, \"CallMacro\" target)\n"},
      {"SQL that does not compile", 8, 1, {}, {}, true,
       "failed requests: 1\n"
       "  SqlCmd       code 21  kSqlBadText              1x  first: test_failer, request 2 of run 1, SQL \"SELEC 1\"\n"
       "the codes:\n"
       "  code 21 kSqlBadText: the text does not compile (syntax, unknown table or column) or holds no statement\n"},
      {"a name that is no command", 16, 1, {}, {}, true,
       "failed requests: 1\n"
       "  \"getmem\"     code 1   kUnsupportedCommand      1x  first: test_failer, request 2 of run 1\n"
       "the codes:\n"
       "  code 1 kUnsupportedCommand: a command name that no service serves (names match exactly, case included)\n"},
      {"two kinds, counted over two runs, numbered in the run", 3, 2, {}, {}, true,
       "failed requests: 4\n"
       "  GetMem       code 3   kUnknownVariable         2x  first: test_failer, request 2 of run 1, variable \"nope\" index 0, 2 bytes\n"
       "  SetMem       code 4   kOutOfRange              2x  first: test_failer, request 3 of run 1, variable \"1\" index 1, 2 bytes\n"
       "the codes:\n"
       "  code 3 kUnknownVariable: a variable name that the macro does not bind\n"
       "  code 4 kOutOfRange: a transfer that would run past the variable, or starts below element 0\n"},
      {"allowed", 3, 1, {}, {"GetMem:3"}, true,
       "failed requests: 1\n"
       "  SetMem       code 4   kOutOfRange              1x  first: test_failer, request 3 of run 1, variable \"1\" index 1, 2 bytes\n"
       "allowed failures: 1\n"
       "  GetMem       code 3   kUnknownVariable         1x  first: test_failer, request 2 of run 1, variable \"nope\" index 0, 2 bytes\n"
       "the codes:\n"
       "  code 3 kUnknownVariable: a variable name that the macro does not bind\n"
       "  code 4 kOutOfRange: a transfer that would run past the variable, or starts below element 0\n"},
      {"allowed by code name; another allowance never matched", 1, 1, {}, {"GetMem:kUnknownVariable", "RecvSocket:34"}, false,
       "failed requests: none\n"
       "allowed failures: 1\n"
       "  GetMem       code 3   kUnknownVariable         1x  first: test_failer, request 2 of run 1, variable \"nope\" index 0, 2 bytes\n"
       "  --allow-failure RecvSocket:34 never matched\n"
       "the codes:\n"
       "  code 3 kUnknownVariable: a variable name that the macro does not bind\n"},
      {"an allowance for another code does not cover", 2, 1, {}, {"SetMem:5"}, true,
       "failed requests: 1\n"
       "  SetMem       code 4   kOutOfRange              1x  first: test_failer, request 2 of run 1, variable \"1\" index 1, 2 bytes\n"
       "allowed failures: 0\n"
       "  --allow-failure SetMem:5 never matched\n"
       "the codes:\n"
       "  code 4 kOutOfRange: a transfer that would run past the variable, or starts below element 0\n"},
      {"injected, listed apart; a rule that never fired", 0, 1, {"GetMem:4@1", "SqlCmd:21"}, {}, false,
       "failed requests: none\n"
       "injected faults: 1\n"
       "  GetMem       code 4   kOutOfRange              1x  first: test_failer, request 1 of run 1, variable \"1\" index 0, 2 bytes\n"
       "  --fail SqlCmd:21 never fired\n"
       "the codes:\n"
       "  code 4 kOutOfRange: a transfer that would run past the variable, or starts below element 0\n"},
      {"injected beats allowed; a code without a name", 0, 3, {"GetMem:199@2"}, {"GetMem:199"}, false,
       "failed requests: none\n"
       "injected faults: 1\n"
       "  GetMem       code 199                          1x  first: test_failer, request 1 of run 2, variable \"1\" index 0, 2 bytes\n"
       "allowed failures: 0\n"
       "  --allow-failure GetMem:199 never matched\n"
       "the codes:\n"
       "  code 199\n"},
      {"injected and real failures together", 1, 1, {"SetMem:4"}, {}, true,
       "failed requests: 1\n"
       "  GetMem       code 3   kUnknownVariable         1x  first: test_failer, request 2 of run 1, variable \"nope\" index 0, 2 bytes\n"
       "injected faults: 0\n"
       "  --fail SetMem:4 never fired\n"
       "the codes:\n"
       "  code 3 kUnknownVariable: a variable name that the macro does not bind\n"},
  };
  // A new simulator for each case, so that no count, fired rule or register value carries over to
  // the next row.
  for (const Case& c : cases) {
    panelsim::SimulatorOptions options;
    // Both rule lists must be complete before the simulator is built, since it takes them with its
    // options.
    for (const char* rule : c.fails) options.faults.push_back(panelsim::FaultInjection::parse(rule));
    for (const char* rule : c.allowed) {
      options.allowed_failures.push_back(panelsim::parse_command_code(rule, "--allow-failure", "usage"));
    }
    Sim s(panelsim_test::small_project(kFailer), options);
    // A reference, not a copy: the mode has to land in the simulator's own registers for the macro
    // to read it.
    auto& mode = s.sim->registers().find("W")->bytes;
    // Byte 60 is the start of element 30, at two bytes an element, where kFailer binds "1". Only
    // the low byte is set, so a mode must stay below 256. It is written once, before the first
    // run, and serves all runs of the case.
    mode[60] = static_cast<uint8_t>(c.mode);
    for (int i = 0; i < c.runs; ++i) s.sim->run("test_failer");
    std::ostringstream out;
    panelsim::print_failures(out, s.sim->failures(), s.sim->faults());
    // EXPECT rather than ASSERT, so one wrong row does not hide the others; the text after it
    // tells which row failed.
    EXPECT_EQ(out.str(), c.lines) << c.what;
    EXPECT_EQ(s.sim->failures().any_unexpected(), c.unexpected) << c.what;
  }
}

}  // namespace
