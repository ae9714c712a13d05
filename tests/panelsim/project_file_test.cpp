// The project file: what a valid file yields, and that each mistake names file, line and column.
#include <gtest/gtest.h>

#include "panelsim/project/project_file.h"
#include "panelsim/registers/register_values.h"
#include "support/project_mistake.h"

namespace {

using panelsim::parse_project;

TEST(ProjectFile, ReadsPanelAreasMacrosInitialValuesAndOutput) {
  // The path in the last argument is only a name for messages and a base for relative paths; the
  // text comes from the string, and no such file has to exist.
  const auto project = parse_project(R"(
[project]
name = "line4"
plugin_dir = "plugins"
[panel]
width = 320
height = 240
pixel_bits = 24
color_bits = 24
channel_order = "bgr"
[[area]]
name = "LW"
elements = 10
dword_order = "word-swapped"
retentive = true
[macros.m]
id = "d3f8b0a6c1e5497e9a6b0c3f9d2e8751"
variables = { "1" = { area = "LW", first = 2, length = 8 } }
[[init]]
area = "LW"
values = [0x1234, -1]
[[init]]
area = "LW"
first = 4
dwords = [0x11223344]
[output]
trace = "t.jsonl"
)", "/p/line4.toml");
  EXPECT_EQ(project.name, "line4");
  // The plug-in folder is resolved against the folder of the project file, /p, while the trace
  // path checked at the end stays as written.
  EXPECT_EQ(project.plugin_dir, "/p/plugins");
  EXPECT_EQ(project.panel.width, 320);
  EXPECT_EQ(project.panel.pixel_bits, 24);
  EXPECT_TRUE(project.panel.blue_high);
  ASSERT_EQ(project.areas.size(), 1u);
  const auto& area = project.areas[0];
  EXPECT_TRUE(area.retentive);
  // The area gives no element_size, so its 10 elements take 2 bytes each.
  EXPECT_EQ(area.bytes.size(), 20u);
  EXPECT_EQ(panelsim::load_register_element(area, 0), 0x1234u);
  // The -1 is stored as its 16-bit two's complement pattern and read back without a sign.
  EXPECT_EQ(panelsim::load_register_element(area, 1), 0xFFFFu);
  // word-swapped: the high half is stored first.
  EXPECT_EQ(panelsim::load_register_element(area, 4), 0x1122u);
  // One dword fills two 16-bit elements, so 0x11223344 at first = 4 occupies elements 4 and 5.
  EXPECT_EQ(panelsim::load_register_element(area, 5), 0x3344u);
  ASSERT_EQ(project.macros.size(), 1u);
  // The macro has no plugin key, so the file name is made from the macro's name.
  EXPECT_EQ(project.macros[0].plugin, "m.so");
  ASSERT_EQ(project.macros[0].variables.size(), 1u);
  EXPECT_EQ(project.macros[0].variables[0].first, 2u);
  EXPECT_EQ(project.output.trace, "t.jsonl");
}

// The struct holds bare pointers, so the texts behind them must outlive the tests. That is why the
// file texts below are constants at namespace scope and not temporaries.
struct BadFile {
  // Becomes part of the test's name, where GoogleTest takes only letters, digits and underscores.
  const char* name;
  const char* text;
  const char* where;    // "line:column"
  const char* message;  // part of the message
};
// GoogleTest finds this by the parameter's type; without it, a failing case would be shown as the
// raw bytes of the struct.
void PrintTo(const BadFile& c, std::ostream* out) { *out << c.name; }

class ProjectFileErrors : public testing::TestWithParam<BadFile> {};

TEST_P(ProjectFileErrors, NameFileLineAndColumn) {
  const BadFile& bad = GetParam();
  const std::string message =
      test_support::project_mistake([&] { parse_project(bad.text, "dir/p.toml"); });
  // An empty message means that the file was accepted, and the two checks below would then have no
  // text to judge.
  ASSERT_FALSE(message.empty()) << "accepted: " << bad.text;
  // The ": " behind the place makes the column exact: without it, an expected 2:1 would also match
  // 2:11.
  EXPECT_EQ(message.rfind(std::string("dir/p.toml:") + bad.where + ": ", 0), 0u) << message;
  EXPECT_NE(message.find(bad.message), std::string::npos) << message;
}

const char kArea[] = "[[area]]\nname = \"W\"\nelements = 4\n";
const std::string kAreaText = kArea;
const std::string kMacro = kAreaText + "[macros.m]\nid = \"d3f8b0a6c1e5497e9a6b0c3f9d2e8751\"\n";
const std::string kBadWidth = "[panel]\nwidth = 0\n";
// "word-swapped" is a valid dword_order, as the first test shows, but not a valid word_order.
const std::string kBadOrder = "[[area]]\nname = \"W\"\nelements = 4\nword_order = \"word-swapped\"\n";
const std::string kTwice = kAreaText + kAreaText;
// For an unknown key the place is still that of its value, column 9, not that of the key.
const std::string kTypo = "[panel]\nwidht = 3\n";
const std::string kBadId = "[macros.m]\nid = \"4b7f0c2e9d3a46b8ae0f7a2c4d9b613\"\n";
// A full 32 digits, but the 13th, which holds the version of a UUID, is 3.
const std::string kNotV4 = "[macros.m]\nid = \"4b7f0c2e9d3a36b8ae0f7a2c4d9b613e\"\n";
const std::string kDupId = kMacro + "[macros.n]\nid = \"d3f8b0a6c1e5497e9a6b0c3f9d2e8751\"\n";
const std::string kNoArea = kMacro + "variables = { \"1\" = { area = \"X\", length = 1 } }\n";
// W has 4 elements, so a variable that starts at 2 has room for 2 at most. The message therefore
// gives the range 1..2 and not the size of the area.
const std::string kPastEnd = kMacro + "variables = { \"1\" = { area = \"W\", first = 2, length = 3 } }\n";
// The first value goes to element 3, the last of the area. The place 7:14 is that of the second
// value, the one with no element left.
const std::string kInitPast = kAreaText + "[[init]]\narea = \"W\"\nfirst = 3\nvalues = [1, 2]\n";
// An element of W has 16 bits, which hold 65535 at most.
const std::string kInitTooBig = kAreaText + "[[init]]\narea = \"W\"\nvalues = [70000]\n";
const std::string kSyntax = "[panel\nwidth = 3\n";
const std::string kBadTimeout = "[run]\ntimeout = -1\n";
const std::string kTimeoutText = "[run]\ntimeout = \"10 s\"\n";
const std::string kRunTypo = "[run]\nmax_request = 5\n";
// "zoom" resembles no key of [output], so the message lists the keys that the section takes, where
// a near miss such as "max_request" gets a suggestion.
const std::string kOutputStray = "[output]\nzoom = 2\n";

INSTANTIATE_TEST_SUITE_P(
    Table, ProjectFileErrors,
    testing::Values(BadFile{"ZeroWidth", kBadWidth.c_str(), "2:9", "panel.width = 0 is outside 1..4096"},
                    BadFile{"UnknownWordOrder", kBadOrder.c_str(), "4:14", "not one of little, big"},
                    BadFile{"AreaTwice", kTwice.c_str(), "4:1", "declared twice"},
                    BadFile{"PanelKeyTypo", kTypo.c_str(), "2:9", "unknown key \"widht\" in [panel] (did you mean \"width\"?)"},
                    BadFile{"ShortMacroId", kBadId.c_str(), "2:6", "has 31 characters"},
                    BadFile{"MacroIdNotVersion4", kNotV4.c_str(), "2:6", "digit 13 is not 4"},
                    BadFile{"MacroIdTwice", kDupId.c_str(), "7:6", "already used"},
                    BadFile{"VariableOfNoArea", kNoArea.c_str(), "6:30", "no area is named \"X\""},
                    BadFile{"VariablePastTheArea", kPastEnd.c_str(), "6:55", "length = 3 is outside 1..2"},
                    BadFile{"InitPastTheArea", kInitPast.c_str(), "7:14", "past the end"},
                    BadFile{"InitValueTooBig", kInitTooBig.c_str(), "6:11", "does not fit"},
                    BadFile{"SyntaxError", kSyntax.c_str(), "1:7", ""},
                    BadFile{"NegativeTimeout", kBadTimeout.c_str(), "2:11", "run.timeout = -1 is outside 0..1000000"},
                    BadFile{"TimeoutAsText", kTimeoutText.c_str(), "2:11", "run.timeout must be a number"},
                    BadFile{"RunKeyTypo", kRunTypo.c_str(), "2:15", "unknown key \"max_request\" in [run] (did you mean \"max_requests\"?)"},
                    BadFile{"OutputKeyTypo", kOutputStray.c_str(), "2:8", "unknown key \"zoom\" in [output] (it takes dir, frames, trace)"}),
    [](const testing::TestParamInfo<BadFile>& tested) { return std::string(tested.param.name); });

}  // namespace
