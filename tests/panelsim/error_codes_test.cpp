// Every core code of error_codes.h, each produced by a request that a macro could send.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "macro_runtime/records.h"
#include "panelsim/dispatcher.h"
#include "panelsim/error_codes.h"
#include "sim_fixture.h"

namespace {

using namespace panelsim;
using panelsim_test::kPaircopyId;
using panelsim_test::kRecursor;
using panelsim_test::Sim;

// Sends one request and returns the error word it left (the answer must be 0).
int32_t failing(Sim& s, const char* command, void* record) {
  int32_t err = 0;
  EXPECT_EQ(s.call(command, record, &err), 0) << command;
  return err;
}

TEST(ErrorCodes, EveryCoreCodeHasACause) {
  Sim s(panelsim_test::small_project(kRecursor));
  uint8_t buffer[8] = {};
  const auto create = [&](int32_t w, int32_t h) {
    CreateCanvasParam record{w, h};
    int32_t err = 0;
    return s.call("CreateCanvas", &record, &err);
  };
  struct Case {
    int32_t code;
    std::function<int32_t()> produce;
  };
  const Case cases[] = {
      {kUnsupportedCommand, [&] { return failing(s, "getmem", buffer); }},
      {kUnknownMacro, [&] {
         MemParam r{buffer, "0123456789ab4def8123456789abcdef", "1", 0, 2};
         return failing(s, "GetMem", &r);
       }},
      {kUnknownVariable, [&] {
         MemParam r{buffer, kPaircopyId, "9", 0, 2};
         return failing(s, "SetMem", &r);
       }},
      {kOutOfRange, [&] {
         MemParam r{buffer, kPaircopyId, "2", 1, 4};
         return failing(s, "GetMem", &r);
       }},
      {kBadArgument, [&] {
         MemParam r{nullptr, kPaircopyId, "2", 0, 2};
         return failing(s, "GetMem", &r);
       }},
      {kCallDepth, [&] {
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
         for (int i = 0; i < 16; ++i) EXPECT_GT(create(2, 2), 0);
         CreateCanvasParam r{2, 2};
         return failing(s, "CreateCanvas", &r);
       }},
      {kArcRange, [&] {
         ArcGeometry g{0, 0, 5000, 0};
         ArcAngles a{0, 360};
         CanvasPoint out[400];
         LoadArcPtParam r{reinterpret_cast<MacroWord>(&g), &a, out, 0};
         return failing(s, "LoadArcPt", &r);
       }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.produce(), c.code) << "code " << c.code;
}

TEST(ErrorCodes, FrameThatCannotBeWritten) {
  Sim s(panelsim_test::small_project());
  const auto frames = s.sim->frames().folder();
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
  CommandTable table;
  table.add("GetMem", [](const Request&) -> int { throw std::runtime_error("disk on fire"); });
  Trace trace;
  std::ostringstream console;
  Dispatcher dispatcher(table, trace, nullptr, console);
  dispatcher.bind_handlers();
  int32_t err = 0;
  EXPECT_EQ(Dispatcher::host_call("GetMem", nullptr, &err), 0);
  EXPECT_EQ(err, kServiceFault);
  EXPECT_NE(console.str().find("disk on fire"), std::string::npos);
  // A caller without an error word still gets an answer.
  EXPECT_EQ(Dispatcher::host_call("SetMem", nullptr, nullptr), 0);
}

}  // namespace
