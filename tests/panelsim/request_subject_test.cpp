// What the console says a request named, decoded from the record that the command table pairs
// with the command: a record read as another command's would name the wrong thing.
#include <string>

#include <gtest/gtest.h>

#include "panelsim/commands/command_catalog.h"
#include "panelsim/dispatch/request_subject.h"

namespace {

using panelsim::request_subject;

// Records carry addresses as plain words, so a text goes in as the number of its address. Nothing
// is copied: the text must outlive the record, as the string literals here do.
MacroWord word(const void* address) { return reinterpret_cast<MacroWord>(address); }

// The records stay alive for the whole test because the table holds only their addresses.
TEST(RequestSubject, EachCommandNamesWhatItsRecordCarries) {
  MemParam mem = {nullptr, "id", "Speed", 3, 8};
  ByteOrderParam order = {nullptr, "id", "Speed", 1, 4, 2};
  LoadRegInfoParam info = {nullptr, "id", "Speed", {}};
  CallMacroParam call = {"0123"};
  CreateCanvasParam size = {320, 240};
  FreeCanvasParam free_canvas = {7};
  // The canvas is the last field, 8; the 2 before it must not be taken for it.
  DrawLineParam line = {nullptr, 2, nullptr, 8};
  RenderParam render = {9, {1, 2, 3}};
  const ArcAngles angles = {10, 80};
  // The angles are reached through the record's pointer, so 10 and 80 come from a second object.
  LoadArcPtParam arc = {0, &angles, nullptr, 0};
  SqlSelectParam select = {{word("SELECT 1"), 0, 0, 0, 0}};
  SqlFreeParam sql_free = {{4096}};
  OpenSocketParam open = {{word("127.0.0.1"), 5020, 0}};
  RecvSocketParam recv = {{3, 0, 64, 0}};
  OutportParam out = {{2, 0, 5}};
  SetComParamParam com = {{2, 9600, 8, 0, 1, 0}};
  DelayParam delay = {{250}};
  // Only the fifth word is not zero, so reading the canvas from another position would give 0
  // instead of 5.
  DrawPieParam pie = {{0, 0, 0, 0, 5, 0}};
  // Gives an empty subject although its first word points to a text.
  DebugParam debug = {{word("x"), 0, 0}};
  LoadSysInfoParam sys = {nullptr};
  const struct {
    int command;
    // The type is lost here, so the command alone decides how the bytes are read. A row that pairs
    // a command with another's record would read the wrong layout.
    const void* record;
    std::string subject;
  } cases[] = {
      {panelsim::kGetMem, &mem, "variable \"Speed\" index 3, 8 bytes"},
      {panelsim::kByteOrder, &order, "variable \"Speed\" index 1, 4 bytes, type 2"},
      {panelsim::kLoadRegInfo, &info, "variable \"Speed\""},
      {panelsim::kCallMacro, &call, "target \"0123\""},
      {panelsim::kCreateCanvas, &size, "size 320x240"},
      {panelsim::kFreeCanvas, &free_canvas, "canvas 7"},
      {panelsim::kDrawLine, &line, "canvas 8"},
      {panelsim::kRender, &render, "canvas 9"},
      {panelsim::kLoadArcPt, &arc, "arc 10 to 80 degrees"},
      {panelsim::kSqlSelectEx, &select, "SQL \"SELECT 1\""},
      {panelsim::kSqlFree, &sql_free, "result table 4096"},
      {panelsim::kOpenSocket, &open, "host \"127.0.0.1\" port 5020"},
      {panelsim::kRecvSocket, &recv, "socket 3, up to 64 bytes"},
      {panelsim::kOutport, &out, "port 2, 5 bytes"},
      {panelsim::kSetComParam, &com, "port 2"},
      {panelsim::kDelay, &delay, "250 ms"},
      {panelsim::kDrawPie, &pie, "canvas 5"},
      {panelsim::kDebug, &debug, ""},
      {panelsim::kLoadSysInfo, &sys, ""},
      {-1, &delay, ""},
      {panelsim::kDelay, nullptr, ""},
  };
  // The last two rows cover the edges: an unknown command with a valid record, and a known command
  // with a null record, both give an empty subject.
  for (const auto& c : cases) {
    EXPECT_EQ(request_subject(c.command, c.record), c.subject) << c.command;
  }
}

}  // namespace
