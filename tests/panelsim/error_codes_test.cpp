// Every core code of error_codes.h, each produced by a request that a macro could send.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "macro_runtime/canvas_records.h"
#include "macro_runtime/service_records.h"
#include "macro_runtime/variable_records.h"
#include "panelsim/commands/command_catalog.h"
#include "panelsim/dispatch/dispatcher.h"
#include "panelsim/errors/error_codes.h"
#include "panelsim/commands/fault_injection.h"
#include "sim_fixture.h"

namespace {

using namespace panelsim;
using panelsim_test::kPaircopyId;
using panelsim_test::kRecursor;
using panelsim_test::Sim;

// Sends one request and returns the error word it left (the answer must be 0).
int32_t failing(Sim& s, const char* command, void* record) {
  // Starts at 0 because a successful request may leave the word untouched; a code returned from
  // here was therefore written by this request.
  int32_t err = 0;
  EXPECT_EQ(s.call(command, record, &err), 0) << command;
  return err;
}

TEST(ErrorCodes, EveryCoreCodeHasACause) {
  Sim s(panelsim_test::small_project(kRecursor));
  uint8_t buffer[8] = {};
  // Returns the new canvas handle, which is positive, or 0 when the canvas is refused.
  const auto create = [&](int32_t w, int32_t h) {
    CreateCanvasParam record{w, h};
    int32_t err = 0;
    return s.call("CreateCanvas", &record, &err);
  };
  struct Case {
    int32_t code;
    // Builds its own record, sends the request and returns the code. The captures are references
    // to locals of this test, so it can run only while they live.
    std::function<int32_t()> produce;
  };
  // The cases run in this order on one simulator and share its state. The canvas limit case leaves
  // 16 canvases open, so a new case that needs a canvas must come before it. The first case shows
  // that command names are matched with their case: "getmem" is not "GetMem".
  const Case cases[] = {
      {kUnsupportedCommand, [&] { return failing(s, "getmem", buffer); }},
      {kUnknownMacro, [&] {
         // A well-formed ID that belongs to no macro of the project, so the lookup fails and not
         // the format.
         MemParam r{buffer, "0123456789ab4def8123456789abcdef", "1", 0, 2};
         return failing(s, "GetMem", &r);
       }},
      {kUnknownVariable, [&] {
         MemParam r{buffer, kPaircopyId, "9", 0, 2};
         return failing(s, "SetMem", &r);
       }},
      {kOutOfRange, [&] {
         // Macro and variable both exist; it is the start at index 1 together with 4 bytes that
         // runs past the end.
         MemParam r{buffer, kPaircopyId, "2", 1, 4};
         return failing(s, "GetMem", &r);
       }},
      {kBadArgument, [&] {
         // Only the buffer is missing; the rest of the record is valid.
         MemParam r{nullptr, kPaircopyId, "2", 0, 2};
         return failing(s, "GetMem", &r);
       }},
      {kCallDepth, [&] {
         // This code arises only deep inside a run, and the top-level run still returns 0. The
         // macro stores the error word of its failed nested call in W 12, so it is read from
         // there.
         s.sim->run("test_recursor");
         return static_cast<int32_t>(s.element("W", 12));
       }},
      {kBadCanvas, [&] {
         FreeCanvasParam r{12345};
         return failing(s, "FreeCanvas", &r);
       }},
      {kCanvasSize, [&] {
         CreateCanvasParam r{4097, 10};
         return failing(s, "CreateCanvas", &r);
       }},
      {kCanvasLimit, [&] {
         // All 16 must succeed and the next one fail. This also shows that the refused canvas of
         // the case before took no slot.
         for (int i = 0; i < 16; ++i) EXPECT_GT(create(2, 2), 0);
         CreateCanvasParam r{2, 2};
         return failing(s, "CreateCanvas", &r);
       }},
      {kArcRange, [&] {
         ArcGeometry g{0, 0, 5000, 0};
         ArcAngles a{0, 360};
         CanvasPoint out[400];
         // The record holds the address of g as a plain word, so g, a and out must stay alive
         // until the call returns.
         LoadArcPtParam r{reinterpret_cast<MacroWord>(&g), &a, out, 0};
         return failing(s, "LoadArcPt", &r);
       }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.produce(), c.code) << "code " << c.code;
}

// What every command answers when it fails: the core and the database answer 0, the other
// services -1, where 0 is a valid answer (docs/host-services.md). Each command fails three ways:
// its service refuses the record, the record is null, or a --fail rule injects a code; a macro must
// see the same answer each way ("RecvSocket" answering 0 would read as "peer closed").
TEST(ErrorCodes, EveryCommandAnswersItsFailureAnswerHoweverItFails) {
  struct Case {
    const char* command;
    int answer;
  };
  // Written out by hand, not taken from the command table, so that it can check the table's
  // failure_answer below.
  const Case cases[] = {
      {"LoadRegInfo", 0}, {"GetMem", 0},        {"SetMem", 0},       {"ByteOrder", 0},
      {"CallMacro", 0},   {"LoadSysInfo", 0},   {"CreateCanvas", 0}, {"FreeCanvas", 0},
      {"DrawLine", 0},    {"DrawPolygon", 0},   {"LoadArcPt", 0},    {"Render", 0},
      {"DrawPie", 0},     {"SqlCmd", 0},        {"SqlCmdEx", 0},     {"SqlSelect", 0},
      {"SqlSelectEx", 0}, {"SqlFree", 0},       {"Delay", -1},       {"Outport", -1},
      {"Inport", -1},     {"SetComParam", -1},  {"Debug", -1},       {"OpenSocket", -1},
      {"AcceptSocket", -1}, {"SendSocket", -1}, {"RecvSocket", -1},  {"CloseSocket", -1},
      {"Utf16Strlen", -1}, {"Utf8-Utf16", -1},  {"Utf16-Utf8", -1},  {"Utf16-Gb", -1},
      {"Gb-Utf16", -1},
  };
  ASSERT_EQ(std::size(cases), static_cast<size_t>(kCommandCount)) << "every command has a case";
  panelsim::SimulatorOptions traced;
  traced.trace_file = "-";  // the trace decodes the record too
  panelsim::SimulatorOptions injected;
  // One rule for every command, without an "@" part, so the request sent to the second simulator
  // is answered with code 77.
  for (int i = 0; i < kCommandCount; ++i) {
    injected.faults.push_back(FaultInjection::parse(std::string(command_name(i)) + ":77"));
  }
  Sim s(panelsim_test::small_project(), traced, "real");
  Sim faulty(panelsim_test::small_project(), injected, "injected");
  for (const Case& c : cases) {
    const int index = command_index(c.command);
    ASSERT_GE(index, 0) << c.command;
    EXPECT_EQ(c.answer, command_info(index).failure_answer) << c.command << ": the docs and the table differ";
    // Every word 0, which each service refuses (no handle, port, text or canvas is 0); a delay
    // of -1 ms, a result table never handed out. "Debug" refuses nothing.
    alignas(8) unsigned char record[64] = {};
    // A service reads a record of its command's size from this buffer, so the largest record has
    // to fit in its 64 bytes.
    ASSERT_LE(command_info(index).record_size, sizeof record) << c.command << ": enlarge the records here";
    if (index == kDelay) reinterpret_cast<DelayParam*>(record)->arg[0] = static_cast<MacroWord>(-1);
    if (index == kSqlFree) reinterpret_cast<SqlFreeParam*>(record)->arg[0] = 12345;
    int32_t err = 0;
    {
      // Two simulators are alive, and requests go to the dispatcher whose scope was opened last.
      // This scope puts the first one in front, and it must close before the call to the faulty
      // one below.
      const Dispatcher::Serving serving(s.sim->dispatcher());
      if (index != kDebug) {
        // The code must be a refusal by the service itself: kUnsupportedCommand would mean that no
        // handler is registered.
        EXPECT_EQ(s.call(c.command, record, &err), c.answer) << c.command << " refused by its service";
        EXPECT_NE(err, kOk) << c.command;
        EXPECT_NE(err, kUnsupportedCommand) << c.command << " is served";
      }
      // Cleared so that the code of the refusal above cannot pass for the one expected here.
      err = 0;
      EXPECT_EQ(s.call(c.command, nullptr, &err), c.answer) << c.command << " with a null record";
      EXPECT_EQ(err, kBadArgument) << c.command;
    }
    // A fresh record, so nothing a service may have written into the first one plays a part.
    alignas(8) unsigned char whole[64] = {};
    err = 0;
    EXPECT_EQ(faulty.call(c.command, whole, &err), c.answer) << c.command << " failed by a --fail rule";
    EXPECT_EQ(err, 77) << c.command;
  }
}

TEST(ErrorCodes, FrameThatCannotBeWritten) {
  Sim s(panelsim_test::small_project());
  const auto frames = s.sim->frames().folder();
  // A regular file takes the folder's path, so no frame can be created below it. Unlike removed
  // write permission, this also stops a user with full rights.
  std::filesystem::remove_all(frames);
  std::ofstream(frames.string()) << "a file where the folder was";
  int32_t err = 0;
  CreateCanvasParam create{4, 4};
  const int handle = s.call("CreateCanvas", &create, &err);
  RenderParam render{handle, {1, 0, 0}};
  EXPECT_EQ(s.call("Render", &render, &err), 0);
  EXPECT_EQ(err, kFrameWrite);
  EXPECT_NE(s.console.str().find("cannot write"), std::string::npos);
}

TEST(ErrorCodes, AFailureInsideTheSimulatorNeverUnwindsIntoThePlugin) {
  // The table keeps a pointer to this object, so it is declared before the table and outlives it.
  struct OnFire {
    int serve(const Request&) { throw std::runtime_error("disk on fire"); }
  } on_fire;
  CommandTable table;
  // Two commands with different failure answers, 0 and -1, to show that a caught exception yields
  // the command's own answer and not a fixed one.
  table.add<kGetMem, &OnFire::serve>(&on_fire);
  table.add<kRecvSocket, &OnFire::serve>(&on_fire);
  Trace trace;
  std::ostringstream console;
  Dispatcher dispatcher(table, trace, nullptr, console);
  const Dispatcher::Serving serving(dispatcher);
  MemParam record{};
  int32_t err = 0;
  EXPECT_EQ(Dispatcher::host_call("GetMem", &record, &err), 0);
  EXPECT_EQ(err, kServiceFault);
  EXPECT_NE(console.str().find("disk on fire"), std::string::npos);
  // With the command's own failure answer.
  RecvSocketParam words{};
  EXPECT_EQ(Dispatcher::host_call("RecvSocket", &words, &err), -1);
  // A caller without an error word still gets an answer.
  EXPECT_EQ(Dispatcher::host_call("SetMem", nullptr, nullptr), 0);
}

TEST(ErrorCodes, TheDocsTableIsTheCodeTable) {
  // Messages print a code with its name and cause from error_codes.h; users look them up in the
  // docs' table, whose rows must be the same (the docs may set words of a cause as code).
  const auto docs = std::filesystem::path(DEMO_PROJECT).parent_path() / ".." / ".." / "docs" / "panelsim.md";
  std::ifstream file(docs);
  ASSERT_TRUE(file) << docs;
  const std::regex row(R"(^\| (\d+) \| `(k\w+)` \| (.*) \|$)");
  std::set<int32_t> documented;
  int line_number = 0;
  for (std::string line; std::getline(file, line);) {
    ++line_number;
    std::smatch match;
    if (!std::regex_search(line, match, row)) continue;
    const std::string where = "docs/panelsim.md:" + std::to_string(line_number);
    const int32_t code = std::stoi(match[1]);
    documented.insert(code);
    ASSERT_NE(error_code_name(code), nullptr) << where << ": the docs list code " << code;
    EXPECT_EQ(error_code_name(code), match[2].str()) << where;
    EXPECT_EQ(error_code_by_name(match[2].str().c_str()), code) << where;
    std::string cause = match[3];
    cause.erase(std::remove(cause.begin(), cause.end(), '`'), cause.end());
    EXPECT_EQ(cause, error_code_explanation(code)) << where << ": the cause differs from error_codes.h";
  }
  for (const std::string_view name : error_code_names()) {
    EXPECT_TRUE(documented.count(error_code_by_name(std::string(name).c_str()))) << name << " is not in the docs";
  }
  EXPECT_EQ(error_code_name(1000), nullptr);
  EXPECT_EQ(error_code_by_name("kNoSuchCode"), kOk);
}

TEST(ErrorCodes, AMessageNamesTheCodeAndItsCause) {
  EXPECT_EQ(error_code_text(kModbusTimeout),
            "code 81 kModbusTimeout: the device's answer was not whole within its timeout_ms of the request's start");
  // A value that --fail injects need not be a code of the table.
  EXPECT_EQ(error_code_text(77), "code 77");
  EXPECT_EQ(error_code_text(kOk), "code 0");
  EXPECT_EQ(error_code_explanation(kOk), nullptr);
  for (const std::string_view name : error_code_names()) {
    const char* explanation = error_code_explanation(error_code_by_name(std::string(name).c_str()));
    ASSERT_NE(explanation, nullptr) << name;
    EXPECT_GT(std::strlen(explanation), 0u) << name;
  }
}

}  // namespace
