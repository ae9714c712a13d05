#ifndef TESTS_MACROS_CHAIN_FIXTURE_H
#define TESTS_MACROS_CHAIN_FIXTURE_H

// One chain macro loaded and served: its variables from a table, its picture captured.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas_capture.h"
#include "loaded_plugin.h"
#include "request_steps.h"
#include "support/variable_table.h"

namespace macro_tests {

constexpr const char kPathViewId[] = "9e2c6a1f5b8d413781b8c6f2d8a7354a";

struct ChainMacro {
  const char* name;
  const char* id;
  bool tilted_first_link;  // chainplot1: first link at angle entry 0, reported in "8"
};

constexpr ChainMacro kChainPlot1 = {"chainplot1", "4b7f0c2e9d3a46b8ae0f7a2c4d9b613e", true};
constexpr ChainMacro kChainPlot2 = {"chainplot2", "c5d1e8f03a7b4264bf1e0d8c2b5a9f17", false};

inline std::string macro_label(const ChainMacro& macro) { return macro.name; }
inline void PrintTo(const ChainMacro& macro, std::ostream* out) { *out << macro.name; }

struct ChainRun {
  test_support::FakeHost fake;
  LoadedPlugin plugin;
  test_support::VariableTable vars;
  CanvasCapture canvas;

  explicit ChainRun(const ChainMacro& macro)
      : plugin(macro.name), vars(fake, macro.id), canvas(fake) {}

  void divisor(uint16_t d) { vars.set_word("8", 0, d); }
  void origin(uint16_t x, uint16_t y) {
    vars.set_word("7", 0, x);
    vars.set_word("7", 1, y);
  }
  // Length entry k: "1"[2k] and "2"[2k].
  void length(int k, uint32_t one, uint32_t two = 0) {
    vars.set_dword("1", 2 * k, one);
    vars.set_dword("2", 2 * k, two);
  }
  // Angle entry k: "3"[2k] and "4"[2k].
  void angle(int k, uint32_t one, uint32_t two = 0) {
    vars.set_dword("3", 2 * k, one);
    vars.set_dword("4", 2 * k, two);
  }

  // Runs the macro once; a failed load fails the test.
  int run() {
    EXPECT_TRUE(plugin.ok()) << plugin.error();
    return plugin.ok() ? plugin.run(fake.host()) : -1;
  }

  std::vector<uint16_t> stored_x() const { return vars.words("5", 0, 35); }
  std::vector<uint16_t> stored_y() const { return vars.words("6", 0, 35); }
  uint16_t x(int joint) const { return vars.word("5", joint); }
  uint16_t y(int joint) const { return vars.word("6", joint); }
};

// What "5" or "6" holds when joints 0 to 33 all share one coordinate: 34 copies, then 0.
// With `origin` given, joint 0 differs: origin, then 33 copies, then 0.
inline std::vector<uint16_t> all_joints_at(uint16_t coordinate, int origin = -1) {
  std::vector<uint16_t> words(34, coordinate);
  if (origin >= 0) words[0] = static_cast<uint16_t>(origin);
  words.push_back(0);
  return words;
}

// The requests of one run with `link_count` links, in the order the macros make them.
inline std::vector<Step> expected_chain_run(const ChainMacro& macro, int link_count) {
  Steps s;
  s.command(MACRO_CMD_CALL_MACRO).get_word("8", 0).get_word("7", 0).get_word("7", 1);
  if (macro.tilted_first_link) s.get_dword("3", 0).get_dword("4", 0);
  s.get_dword("1", 0).get_dword("2", 0);
  if (macro.tilted_first_link) s.set_dword("8", 1).set_dword("8", 3);
  for (int k = 1; k <= 32; ++k) s.get_dword("1", 2 * (k - 1));
  for (int i = 2; i <= link_count; ++i) {
    for (int j = 1; j <= i - 1; ++j) {
      const int entry = macro.tilted_first_link ? j : j - 1;
      s.get_dword("3", 2 * entry).get_dword("4", 2 * entry);
    }
    s.get_dword("1", 2 * (i - 1)).get_dword("2", 2 * (i - 1));
  }
  s.draw_picture().set_mem("5", 0, 70).set_mem("6", 0, 70);
  return s.steps();
}

}  // namespace macro_tests

#endif
