// The triggers of a project file: what each form reads as, and every mistake with its place
// and the project file's wording.

#include <gtest/gtest.h>

#include <string>

#include "panelsim/project/project_error.h"
#include "panelsim/triggers/trigger_file.h"

namespace panelsim::triggers {
namespace {

// Neither entry is called here. They only give the two plugins below something to point at, one in
// each kind of entry slot.
int16_t sub_entry(HostCall, int16_t) { return 0; }
int main_entry(HostCall) { return 0; }

const char* kHead = R"([[area]]
name = "LW"
elements = 100
[[area]]
name = "DW"
element_size = 4
elements = 10
[macros.sub]
id = "00000000000040008000000000000001"
)";

// The entries in macros point at the plugins of the same object, so it must stay where it is while
// they are used. Members are destroyed in reverse order, which keeps the plugins alive until
// macros is gone.
struct Loaded {
  Project project;
  RegisterBank registers;
  LoadedPlugin main_plugin{"main", {}, nullptr, nullptr, nullptr, &main_entry, nullptr};
  LoadedPlugin sub_plugin{"sub", {}, nullptr, nullptr, nullptr, nullptr, &sub_entry};
  MacroDirectory macros;
};

// Keys at the top of macro_table fall under [macros.main], the last header before them; a table
// that opens with its own header, such as [macros.sub.triggers], leaves that section.
std::vector<Trigger> read(const std::string& macro_table) {
  Loaded l;
  l.project = parse_project(std::string(kHead) + "[macros.main]\nid = \"00000000000040008000000000000002\"\n" +
                                macro_table,
                            "line.toml");
  // The areas move out of the project, so read_triggers has to look them up in the register bank.
  l.registers.areas() = std::move(l.project.areas);
  l.macros.add(RuntimeMacro{"sub", &l.sub_plugin, {}});
  l.macros.add(RuntimeMacro{"main", &l.main_plugin, {}});
  return read_triggers(l.project, l.registers, l.macros);
}

// A table that is accepted gives "no error", which matches none of the expected messages, so the
// test fails and shows it. Exceptions of other types pass through.
std::string mistake(const std::string& macro_table) {
  try {
    read(macro_table);
  } catch (const ProjectError& error) {
    return error.what();
  }
  return "no error";
}

TEST(TriggerFile, ReadsEveryForm) {
  const std::vector<Trigger> triggers = read(R"(triggers = [
  { on = "start" },
  { on = "every", period_ms = 500 },
  { on = "rising", at = "LW:80", bit = 15 },
  { on = "falling", at = "LW:0x51" },
  { on = "edge", at = "DW:3", bit = 31 },
  { on = "change", at = "LW:10-19" },
  { on = "change", at = "DW:9" },
]
)");
  // Stops the test on a wrong count, because the checks below index into the vector.
  ASSERT_EQ(triggers.size(), 7u);
  std::vector<std::string> shown;
  for (const Trigger& t : triggers) shown.push_back(t.text);
  // The text is normalised: index 0x51 is shown as 5 * 16 + 1 = 81, and a bit follows the index
  // after a dot.
  EXPECT_EQ(shown, (std::vector<std::string>{"start", "every 500 ms", "rising LW:80.15", "falling LW:81",
                                             "edge DW:3.31", "change LW:10-19", "change DW:9"}));
  // Both ends of a range count: 10-19 is 19 - 10 + 1 = 10 elements.
  EXPECT_EQ(triggers[5].count, 10u);
  EXPECT_EQ(triggers[4].area, 1u);
  EXPECT_EQ(triggers[2].place, "line.toml:15:3");
  for (const Trigger& t : triggers) EXPECT_EQ(t.macro, "main");
}

TEST(TriggerFile, MistakesNameTheirPlaceInTheFilesWords) {
  struct Row {
    const char* table;
    const char* message;
  };
  // A bad value is placed at the value, a missing key at the trigger's opening brace: in the first
  // row the brace is column 13 and "rsing" column 20. An unknown key is also placed at its value,
  // so "bti" gives 49, where the 2 stands.
  const Row rows[] = {
      {"triggers = [{ on = \"rsing\", at = \"LW:1\" }]\n",
       "line.toml:12:20: macro 'main' trigger.on = \"rsing\" is not one of start, every, rising, falling, edge, change "
       "(did you mean \"rising\"?)"},
      {"triggers = [{ on = \"rising\", at = \"LW:1\", bti = 2 }]\n",
       "line.toml:12:49: unknown key \"bti\" in a trigger on rising (did you mean \"bit\"?)"},
      {"triggers = [{ on = \"rising\", at = \"LX:1\" }]\n",
       "line.toml:12:35: macro 'main' trigger: no area is named \"LX\" (did you mean 'LW'?)"},
      {"triggers = [{ on = \"edge\", at = \"LW:1\", bit = 16 }]\n",
       "line.toml:12:47: macro 'main' trigger.bit = 16 is outside 0..15"},
      {"triggers = [{ on = \"edge\", at = \"DW:1\" }]\n",
       "line.toml:12:13: macro 'main' trigger on a 4-byte element needs 'bit'"},
      {"triggers = [{ on = \"change\", at = \"LW:90-100\" }]\n",
       "line.toml:12:35: macro 'main' trigger: area 'LW' has elements 0-99, not 90-100"},
      {"triggers = [{ on = \"rising\", at = \"LW:5-6\" }]\n",
       "line.toml:12:35: macro 'main' trigger.at = \"LW:5-6\" must be \"AREA:INDEX\""},
      {"triggers = [{ on = \"every\" }]\n",
       "line.toml:12:13: macro 'main' trigger needs 'period_ms', the period in milliseconds"},
      {"triggers = [{ on = \"every\", period_ms = 0 }]\n",
       "line.toml:12:41: macro 'main' trigger.period_ms = 0 is outside 1..86400000"},
      {"triggers = [{ at = \"LW:1\" }]\n", "line.toml:12:13: macro 'main' trigger needs 'on'"},
      {"triggers = { on = \"start\" }\n", "line.toml:12:12: macro 'main'.triggers must be an array"},
      {"[macros.sub.triggers]\n", "macro 'sub' is a sub-macro: it is called with \"CallMacro\", never started by a trigger"},
  };
  for (const Row& row : rows) {
    const std::string got = mistake(row.table);
    // Searches for a part of the message, which lets the last row leave out the place.
    EXPECT_NE(got.find(row.message), std::string::npos) << row.table << "gave: " << got;
  }
}

TEST(TriggerFile, ASubMacrosTriggerIsRefusedAtItsPlace) {
  EXPECT_EQ(mistake("[[macros.sub.triggers]]\non = \"start\"\n"),
            "line.toml:12:1: macro 'sub' is a sub-macro: it is called with \"CallMacro\", never started by a trigger");
}

}  // namespace
}  // namespace panelsim::triggers
