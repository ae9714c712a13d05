// The dispatcher: registration, the scope that makes it serve, the error word rule and the
// observers of requests.
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "macro_runtime/service_records.h"
#include "macro_runtime/variable_records.h"
#include "panelsim/dispatch/dispatcher.h"
#include "panelsim/errors/error_codes.h"
#include "sim_fixture.h"

namespace {

using namespace panelsim;
using panelsim_test::kPaircopyId;
using panelsim_test::Sim;

// A service of one answer, registered as production registers its handlers.
struct Answering {
  int answer;
  // Ignores the record and never writes the error word, so whatever the caller's err held before a
  // served request is still there afterwards.
  int serve(const Request&) { return answer; }
};

// The table keeps one handler per command, and an unregistered command reads back as empty. The
// second add names the very same object and method and is still refused: the taken command
// decides, not who takes it.
TEST(Dispatcher, ACommandThatTwoServicesRegisterIsRefused) {
  CommandTable table;
  Answering one{1};
  table.add<kGetMem, &Answering::serve>(&one);
  EXPECT_FALSE(table.handler(kGetMem).empty());
  EXPECT_TRUE(table.handler(kSetMem).empty());
  // Caught by hand rather than with EXPECT_THROW because the message must name the command;
  // ADD_FAILURE covers the path where add returns normally.
  try {
    table.add<kGetMem, &Answering::serve>(&one);
    ADD_FAILURE() << "no error";
  } catch (const std::logic_error& error) {
    EXPECT_NE(std::string(error.what()).find("two services register \"GetMem\""), std::string::npos);
  }
}

// host_call is static, so the innermost live Serving decides which dispatcher answers. The answers
// 1, 2, 1 show the inner scope taking over and the outer one coming back when the inner ends.
TEST(Dispatcher, ServesOnlyInsideItsScopeWhateverOrderDispatchersEndIn) {
  CommandTable first_table, second_table;
  Answering one{1}, two{2};
  first_table.add<kGetMem, &Answering::serve>(&one);
  second_table.add<kGetMem, &Answering::serve>(&two);
  Trace trace;
  std::ostringstream console;
  auto first = std::make_unique<Dispatcher>(first_table, trace, nullptr, console);
  auto second = std::make_unique<Dispatcher>(second_table, trace, nullptr, console);
  // Zeroes are enough, as Answering reads nothing from it, but there has to be a record: a null
  // one is refused before any service sees it.
  MemParam record{};
  int32_t err = 0;
  {
    const Dispatcher::Serving outer(*first);
    EXPECT_EQ(Dispatcher::host_call("GetMem", &record, &err), 1);
    {
      const Dispatcher::Serving inner(*second);
      EXPECT_EQ(Dispatcher::host_call("GetMem", &record, &err), 2);
    }
    EXPECT_EQ(Dispatcher::host_call("GetMem", &record, &err), 1);
  }
  // Destroyed in the order they were made, which once left a freed dispatcher serving.
  first.reset();
  second.reset();
  EXPECT_EQ(Dispatcher::serving(), nullptr);
  // With no dispatcher serving, a request still gets an answer: 0, with the same code as a command
  // nobody registered.
  EXPECT_EQ(Dispatcher::host_call("GetMem", &record, &err), 0);
  EXPECT_EQ(err, kUnsupportedCommand);
}

// One err variable runs through all three requests without being reset, because what each request
// leaves of the previous code is what is tested.
TEST(Dispatcher, TheErrorWordKeepsTheLastFailureExceptWhereTheApiReturnsIt) {
  Sim s(panelsim_test::small_project());
  uint8_t buffer[8] = {};
  int32_t err = 0;
  // Starts at 1 and asks for 4, which passes the end of variable "2"; the ByteOrder request below
  // starts at the same place with 2 and is served.
  MemParam past_the_end{buffer, kPaircopyId, "2", 1, 4};
  EXPECT_EQ(s.call("GetMem", &past_the_end, &err), 0);
  EXPECT_EQ(err, kOutOfRange);
  // _GetWord's second request succeeds after its first failed: the failure stays readable.
  ByteOrderParam order{buffer, kPaircopyId, "2", 1, 2, MACRO_TYPE_WORD};
  EXPECT_EQ(s.call("ByteOrder", &order, &err), 1);
  EXPECT_EQ(err, kOutOfRange);
  // The database functions return the error word, so a success writes 0.
  SqlCmdParam sql{{reinterpret_cast<MacroWord>("SELECT 1"), 0}};
  EXPECT_EQ(s.call("SqlCmd", &sql, &err), 1);
  EXPECT_EQ(err, kOk);
}

// Flattens an outcome into one line: name, command index, answer, code, an optional "injected",
// depth, and the running macro or "-". A RecvSocket failed by a rule with code 34 reads
// "RecvSocket 13 -1 34 injected depth 0 -".
struct Recorder : RequestObserver {
  void on_request(const RequestOutcome& outcome) override {
    seen.push_back(std::string(outcome.name ? outcome.name : "(null)") + " " +
                   std::to_string(outcome.command) + " " + std::to_string(outcome.answer) + " " +
                   std::to_string(outcome.code) + (outcome.injected ? " injected" : "") + " depth " +
                   std::to_string(outcome.depth) + " " + (outcome.macro ? outcome.macro->name : "-"));
  }
  std::vector<std::string> seen;
};

TEST(Dispatcher, ObserversHearEveryRequestAfterItsAnswer) {
  panelsim::SimulatorOptions options;
  // The rule fails each RecvSocket with code 34, so the answer the observer hears is that
  // command's failure answer, -1, and not 0.
  options.faults.push_back(FaultInjection::parse("RecvSocket:34"));
  Sim s(panelsim_test::small_project(), options);
  Recorder recorder;
  s.sim->dispatcher().add_observer(&recorder);
  uint8_t buffer[8] = {};
  int32_t err = 0;
  MemParam read{buffer, kPaircopyId, "1", 0, 2};
  s.call("GetMem", &read, &err);
  // A null record is refused with code 5 (kBadArgument), and the observer hears of it although no
  // service ran.
  s.call("GetMem", nullptr, &err);
  // An unknown name has no index, so it is reported as command -1 with code 1,
  // kUnsupportedCommand.
  s.call("Nothing", &read, &err);
  RecvSocketParam receive{};
  s.call("RecvSocket", &receive, &err);
  s.sim->run("paircopy");
  // At least five, since the macro may send more than one request; only its first is compared.
  // That one has depth 1 and the macro's name, while requests sent directly by the test have depth
  // 0 and "-".
  ASSERT_GE(recorder.seen.size(), 5u);
  EXPECT_EQ(recorder.seen[0], "GetMem 1 1 0 depth 0 -");
  EXPECT_EQ(recorder.seen[1], "GetMem 1 0 5 depth 0 -");
  EXPECT_EQ(recorder.seen[2], "Nothing -1 0 1 depth 0 -");
  EXPECT_EQ(recorder.seen[3], "RecvSocket 13 -1 34 injected depth 0 -");
  EXPECT_EQ(recorder.seen[4], "GetMem 1 1 0 depth 1 paircopy");
}

// Requests that nobody observes skip the trace, the fault rules and the observers; a trace, a fault
// rule or an observer that starts later must still see the next request.
TEST(Dispatcher, WhatStartsToWatchLaterSeesTheNextRequest) {
  CommandTable table;
  Answering one{1};
  table.add<kGetMem, &Answering::serve>(&one);
  MemParam record{};
  int32_t err = 0;
  // The dispatcher is built from the trace, the fault rules and the console, so it must stay the
  // last member: members are constructed in declaration order and destroyed in reverse, which
  // keeps the other three alive around it.
  struct Served {
    Trace trace;
    FaultInjection faults;
    std::ostringstream console;
    Dispatcher dispatcher;
    explicit Served(const CommandTable& table) : dispatcher(table, trace, &faults, console) {}
  };
  // Repeats the request so that the name is already known and the short path is in use before
  // anything starts to watch.
  const auto unobserved_requests = [&] {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Dispatcher::host_call("GetMem", &record, &err), 1);
  };
  {
    Served s(table);
    const Dispatcher::Serving serving(s.dispatcher);
    unobserved_requests();
    std::ostringstream traced;
    s.trace.set_output(&traced);
    EXPECT_EQ(Dispatcher::host_call("GetMem", &record, &err), 1);
    EXPECT_NE(traced.str().find("\"command\":\"GetMem\""), std::string::npos) << traced.str();
    s.trace.set_output(nullptr);
    unobserved_requests();
    // 3 before the trace, 1 traced and 3 after it was switched off make 7: the short path counts
    // requests too.
    EXPECT_EQ(s.dispatcher.count(kGetMem), 7u);
  }
  {
    Served s(table);
    const Dispatcher::Serving serving(s.dispatcher);
    unobserved_requests();
    // Added after three requests were served, yet the next one must fail: answer 0 and the rule's
    // code 34.
    s.faults.add(FaultInjection::parse("GetMem:34"));
    EXPECT_EQ(Dispatcher::host_call("GetMem", &record, &err), 0);
    EXPECT_EQ(err, 34);
  }
  {
    Served s(table);
    const Dispatcher::Serving serving(s.dispatcher);
    unobserved_requests();
    Recorder recorder;
    s.dispatcher.add_observer(&recorder);
    EXPECT_EQ(Dispatcher::host_call("GetMem", &record, &err), 1);
    ASSERT_EQ(recorder.seen.size(), 1u);
    // err still holds 34 from the block above, as a successful GetMem does not clear it. The
    // outcome's code is 0 all the same: it tells about this request, not about what the caller's
    // variable held.
    EXPECT_EQ(recorder.seen[0], "GetMem 1 1 0 depth 0 -");
  }
}

}  // namespace

namespace {

// A service whose outcome the test decides.
struct Scripted {
  enum Outcome { kSucceed, kFail, kFailPartway, kThrow };
  Outcome outcome = kSucceed;
  // kFail answers with whatever fail_request returns for the command, 0 for GetMem and -1 for
  // RecvSocket. kFailPartway writes the error word itself and returns 3, so only the error word
  // shows that it failed.
  int answer(const Request& request) {
    switch (outcome) {
      case kSucceed: return 7;
      case kFail: return fail_request(request, kOutOfRange);
      case kFailPartway: *request.err = kSocketTimeout; return 3;  // 3 bytes went out
      case kThrow: throw std::runtime_error("scripted fault");
    }
    return 0;
  }
  void register_commands(CommandTable& table) {
    // A failure answer of 0 and of -1, and a command whose success writes 0.
    table.add<kGetMem, &Scripted::answer>(this);
    table.add<kRecvSocket, &Scripted::answer>(this);
    table.add<kSqlCmd, &Scripted::answer>(this);
  }
};

// The text has the format that report() builds in the test below, so the two must change together:
// command index, name, code, request number, then " injected" if a rule failed it.
struct FailureLog : FailureObserver {
  void on_failed_request(const FailedRequest& request) override {
    seen.push_back(std::to_string(request.command) + " " + (request.command_text ? request.command_text : "-") +
                   " " + std::to_string(request.code) + " " + std::to_string(request.number) +
                   (request.injected ? " injected" : ""));
  }
  std::vector<std::string> seen;
};

// Does nothing with what it hears; being registered is enough to take requests off the short path.
struct Silent : RequestObserver {
  void on_request(const RequestOutcome&) override {}
};

// Everything a request leaves that a macro or the run report can see.
struct Seen {
  // answer and err are what the caller got back; result and error_word further down are what the
  // dispatcher noted in its last request. Both pairs are kept so that a difference between them
  // shows up.
  int answer;
  int32_t err;
  std::vector<std::string> failures;
  uint64_t number;
  int command;
  bool answered;
  int result;
  int32_t error_word;
  uint64_t count;
  bool console_names_it;
  // A new field has to be added here and to operator<< as well, or a difference in it passes
  // unnoticed or fails without being printed.
  bool operator==(const Seen& o) const {
    return answer == o.answer && err == o.err && failures == o.failures && number == o.number &&
           command == o.command && answered == o.answered && result == o.result &&
           error_word == o.error_word && count == o.count && console_names_it == o.console_names_it;
  }
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  out << "answer " << s.answer << ", err " << s.err << ", failures [";
  for (const std::string& f : s.failures) out << f << ";";
  return out << "], last #" << s.number << " command " << s.command << (s.answered ? " answered " : " unanswered ")
             << s.result << "/" << s.error_word << ", count " << s.count
             << (s.console_names_it ? ", on the console" : "");
}

// One request of `command` with `outcome`, after one that succeeded, unobserved (nothing watches
// but a failure observer) or observed (an observer hears every request).
Seen served(const char* command, Scripted::Outcome outcome, bool observed) {
  Scripted service;
  CommandTable table;
  service.register_commands(table);
  Trace trace;
  std::ostringstream console;
  Dispatcher dispatcher(table, trace, nullptr, console);
  FailureLog failures;
  // Set in both modes, so the failure reports can be compared; a failure observer does not make a
  // request count as observed.
  dispatcher.set_failure_observer(&failures);
  Silent silent;
  if (observed) dispatcher.add_observer(&silent);
  const Dispatcher::Serving serving(dispatcher);
  // The first three bytes are non-zero so that the memcmp below can tell this record from an empty
  // one. The 64 bytes are aligned to 8 because the record stands in for the structs of several
  // commands.
  alignas(8) unsigned char record[64] = {1, 2, 3};
  // 99 is a marker: if it is still there after a request, the error word was not written.
  int32_t err = 99;
  // The first request of a name finds it; the next ones find it in the cache.
  EXPECT_EQ(Dispatcher::host_call(command, record, &err), 7) << command;
  service.outcome = outcome;
  // Marked again because the first request may have written it: a successful SqlCmd leaves 0.
  err = 99;
  Seen seen;
  seen.answer = Dispatcher::host_call(command, record, &err);
  seen.err = err;
  // The first request succeeded, so this list holds at most the report of the second.
  seen.failures = failures.seen;
  const LastRequest& last = dispatcher.last_request();
  seen.number = last.number;
  seen.command = last.command;
  seen.answered = last.answered;
  seen.result = last.result;
  seen.error_word = last.error_word;
  EXPECT_TRUE(last.has_record);
  EXPECT_EQ(std::memcmp(last.record, record, 3), 0);
  seen.count = dispatcher.count(last.command);
  seen.console_names_it = console.str().find("scripted fault") != std::string::npos;
  return seen;
}

// Every way a request can end, observed or not: the same answer, error word, failure report, last
// request and count.
TEST(Dispatcher, AnObservedRequestEndsAsAnUnobservedOneDoes) {
  struct Case {
    const char* command;
    Scripted::Outcome outcome;
    Seen expected;  // failures, count and console named; last request filled from it
  };
  using S = Scripted;
  // What the failure observer hears: the second request failed.
  const auto report = [](int command, int32_t code) {
    return std::to_string(command) + " " + command_name(command) + " " + std::to_string(code) + " 2";
  };
  // Fills answer and err in twice, as the caller's view and as the last request's, so the two must
  // agree. Number and count are both 2 because served() sends one successful request first. For
  // example, seen(7, 99, {}, kGetMem, false) expects answer 7 and result 7, with 99 untouched in
  // both error words.
  const auto seen = [](int answer, int32_t err, std::vector<std::string> failures, int command, bool console) {
    return Seen{answer, err, std::move(failures), 2, command, true, answer, err, 2, console};
  };
  // A success leaves 99 for GetMem and RecvSocket but writes kOk for SqlCmd. A partway failure
  // keeps its answer 3 and is still reported. A throw becomes the command's failure answer with
  // kServiceFault, and its text reaches the console.
  const Case cases[] = {
      {"GetMem", S::kSucceed, seen(7, 99, {}, kGetMem, false)},
      {"GetMem", S::kFail, seen(0, kOutOfRange, {report(kGetMem, kOutOfRange)}, kGetMem, false)},
      {"GetMem", S::kFailPartway, seen(3, kSocketTimeout, {report(kGetMem, kSocketTimeout)}, kGetMem, false)},
      {"GetMem", S::kThrow, seen(0, kServiceFault, {report(kGetMem, kServiceFault)}, kGetMem, true)},
      {"RecvSocket", S::kSucceed, seen(7, 99, {}, kRecvSocket, false)},
      {"RecvSocket", S::kFail, seen(-1, kOutOfRange, {report(kRecvSocket, kOutOfRange)}, kRecvSocket, false)},
      {"RecvSocket", S::kFailPartway, seen(3, kSocketTimeout, {report(kRecvSocket, kSocketTimeout)}, kRecvSocket, false)},
      {"RecvSocket", S::kThrow, seen(-1, kServiceFault, {report(kRecvSocket, kServiceFault)}, kRecvSocket, true)},
      {"SqlCmd", S::kSucceed, seen(7, kOk, {}, kSqlCmd, false)},
      {"SqlCmd", S::kFail, seen(0, kOutOfRange, {report(kSqlCmd, kOutOfRange)}, kSqlCmd, false)},
      {"SqlCmd", S::kThrow, seen(0, kServiceFault, {report(kSqlCmd, kServiceFault)}, kSqlCmd, true)},
  };
  for (const Case& c : cases) {
    const Seen unobserved = served(c.command, c.outcome, false);
    const Seen observed = served(c.command, c.outcome, true);
    EXPECT_EQ(unobserved, observed) << c.command << " outcome " << c.outcome;
    // Comparing the two runs with each other would miss a change that alters both alike; the
    // expected value catches that.
    EXPECT_EQ(unobserved, c.expected) << c.command << " outcome " << c.outcome;
  }
}

}  // namespace
