// The dispatcher: registration, the scope that makes it serve, the error word rule and the
// observers of requests.
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "macro_runtime/service_records.h"
#include "macro_runtime/variable_records.h"
#include "panelsim/core/dispatcher.h"
#include "panelsim/core/error_codes.h"
#include "sim_fixture.h"

namespace {

using namespace panelsim;
using panelsim_test::kPaircopyId;
using panelsim_test::Sim;

int answer_one(void*, const Request&) { return 1; }

TEST(Dispatcher, RegisteringANameThatIsNoCommandOrACommandTwiceFails) {
  CommandTable table;
  table.add("GetMem", Handler{answer_one, nullptr});
  EXPECT_THROW(table.add("GetMem", Handler{answer_one, nullptr}), std::logic_error);
  EXPECT_THROW(table.add("getmem", Handler{answer_one, nullptr}), std::logic_error);
  EXPECT_THROW(table.add("SetMem", Handler{}), std::logic_error);
  try {
    table.add("DrawCircle", Handler{answer_one, nullptr});
    ADD_FAILURE() << "no error";
  } catch (const std::logic_error& error) {
    EXPECT_NE(std::string(error.what()).find("\"DrawCircle\", which is no command"), std::string::npos);
  }
}

struct Doubler {
  int twice(const Request&) { return 2; }
};

TEST(Dispatcher, AHandlerMadeForOneCommandIsRefusedForAnother) {
  CommandTable table;
  Doubler doubler;
  EXPECT_THROW(table.add("SetMem", Handler::of<kGetMem, &Doubler::twice>(&doubler)), std::logic_error);
  table.add("GetMem", Handler::of<kGetMem, &Doubler::twice>(&doubler));
  EXPECT_FALSE(table.handler(kGetMem).empty());
}

TEST(Dispatcher, ServesOnlyInsideItsScopeWhateverOrderDispatchersEndIn) {
  CommandTable first_table, second_table;
  first_table.add("GetMem", Handler{[](void*, const Request&) { return 1; }, nullptr});
  second_table.add("GetMem", Handler{[](void*, const Request&) { return 2; }, nullptr});
  Trace trace;
  std::ostringstream console;
  auto first = std::make_unique<Dispatcher>(first_table, trace, nullptr, console);
  auto second = std::make_unique<Dispatcher>(second_table, trace, nullptr, console);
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
  EXPECT_EQ(Dispatcher::host_call("GetMem", &record, &err), 0);
  EXPECT_EQ(err, kUnsupportedCommand);
}

TEST(Dispatcher, TheErrorWordKeepsTheLastFailureExceptWhereTheApiReturnsIt) {
  Sim s(panelsim_test::small_project());
  uint8_t buffer[8] = {};
  int32_t err = 0;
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
  options.faults.push_back(FaultInjection::parse("RecvSocket:34"));
  Sim s(panelsim_test::small_project(), options);
  Recorder recorder;
  s.sim->dispatcher().add_observer(&recorder);
  uint8_t buffer[8] = {};
  int32_t err = 0;
  MemParam read{buffer, kPaircopyId, "1", 0, 2};
  s.call("GetMem", &read, &err);
  s.call("GetMem", nullptr, &err);
  s.call("Nothing", &read, &err);
  RecvSocketParam receive{};
  s.call("RecvSocket", &receive, &err);
  s.sim->run("paircopy");
  ASSERT_GE(recorder.seen.size(), 5u);
  EXPECT_EQ(recorder.seen[0], "GetMem 1 1 0 depth 0 -");
  EXPECT_EQ(recorder.seen[1], "GetMem 1 0 5 depth 0 -");
  EXPECT_EQ(recorder.seen[2], "Nothing -1 0 1 depth 0 -");
  EXPECT_EQ(recorder.seen[3], "RecvSocket 13 -1 34 injected depth 0 -");
  EXPECT_EQ(recorder.seen[4], "GetMem 1 1 0 depth 1 paircopy");
}

// Requests of a constant name take the quick path from the second on; a trace, a fault rule or an
// observer that starts later must still see the next request.
TEST(Dispatcher, WhatStartsToWatchAfterQuickRequestsSeesTheNextOne) {
  CommandTable table;
  table.add("GetMem", Handler{answer_one, nullptr});
  MemParam record{};
  int32_t err = 0;
  struct Served {
    Trace trace;
    FaultInjection faults;
    std::ostringstream console;
    Dispatcher dispatcher;
    explicit Served(const CommandTable& table) : dispatcher(table, trace, &faults, console) {}
  };
  const auto quick_requests = [&] {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Dispatcher::host_call("GetMem", &record, &err), 1);
  };
  {
    Served s(table);
    const Dispatcher::Serving serving(s.dispatcher);
    quick_requests();
    std::ostringstream traced;
    s.trace.set_output(&traced);
    EXPECT_EQ(Dispatcher::host_call("GetMem", &record, &err), 1);
    EXPECT_NE(traced.str().find("\"command\":\"GetMem\""), std::string::npos) << traced.str();
    s.trace.set_output(nullptr);
    quick_requests();
    EXPECT_EQ(s.dispatcher.count(kGetMem), 7u);
  }
  {
    Served s(table);
    const Dispatcher::Serving serving(s.dispatcher);
    quick_requests();
    s.faults.add(FaultInjection::parse("GetMem:34"));
    EXPECT_EQ(Dispatcher::host_call("GetMem", &record, &err), 0);
    EXPECT_EQ(err, 34);
  }
  {
    Served s(table);
    const Dispatcher::Serving serving(s.dispatcher);
    quick_requests();
    Recorder recorder;
    s.dispatcher.add_observer(&recorder);
    EXPECT_EQ(Dispatcher::host_call("GetMem", &record, &err), 1);
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0], "GetMem 1 1 0 depth 0 -");
  }
}

}  // namespace
