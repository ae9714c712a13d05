// What a project file may ask for: its size, the parts of its keys, the register bytes of all
// areas, and values that fit their elements; every refusal names the file, line and column.
#include <string>

#include <gtest/gtest.h>

#include "panelsim/project/project_file.h"
#include "panelsim/project/project_limits.h"
#include "panelsim/project/toml_guard.h"

namespace {

using panelsim::parse_project;
using panelsim::ProjectError;

// Gives a key of that many parts, so dotted(3) is "a.a.a". The text is 2 * parts - 1 characters
// long.
std::string dotted(size_t parts) {
  std::string key = "a";
  for (size_t i = 1; i < parts; ++i) key += ".a";
  return key;
}

// Catches only ProjectError, so any other exception fails the test. "(accepted)" cannot be
// mistaken for a refusal, since those start with the file's path.
std::string error_of(const std::string& text) {
  try {
    parse_project(text, "/p/limits.toml");
  } catch (const ProjectError& error) {
    return error.what();
  }
  return "(accepted)";
}

TEST(TomlGuard, FindsTheFirstLongRunOfDottedPartsOutsideStringsAndComments) {
  struct Case {
    std::string text;
    bool found;
    size_t line, column;
  };
  // The limit is on both sides of the table: 64 parts pass and 65 are found. The place is that of
  // the run's first part, not of the bracket or brace before it, so the header indented by two
  // spaces gives column 4. In the last case the two quoted parts and 63 plain ones make 65, so
  // quotes and the spaces around dots must not end a run.
  const Case cases[] = {
      {"x = 1.5\n[a.b.c]\n\"q.r\".s = 2\n", false, 0, 0},
      {"x = \"" + dotted(200) + "\"\n", false, 0, 0},             // inside a string
      {"x = '" + dotted(200) + "'\n", false, 0, 0},
      {"x = \"\"\"\n" + dotted(200) + "\n\"\"\"\n", false, 0, 0},  // multi-line string
      {"x = 1 # " + dotted(200) + "\n", false, 0, 0},             // comment
      {"x = \"a\\\"" + dotted(200) + "\"\n", false, 0, 0},        // escaped quote
      {dotted(64) + " = 1\n", false, 0, 0},
      {dotted(65) + " = 1\n", true, 1, 1},
      {"y = 2\n  [" + dotted(65) + "]\n", true, 2, 4},
      {"[[t]]\nv = { " + dotted(65) + " = 1 }\n", true, 2, 7},
      {"\"a\" . 'b' . " + dotted(63) + " = 1\n", true, 1, 1},     // quoted parts, spaces
  };
  for (const Case& c : cases) {
    const auto at = panelsim::find_long_dotted_run(c.text, panelsim::kMaxKeyParts);
    // Stops before the optional is read if it does not hold what the case expects. The text is cut
    // to 80 characters to keep a failure readable.
    ASSERT_EQ(at.has_value(), c.found) << c.text.substr(0, 80);
    if (c.found) {
      EXPECT_EQ(at->line, c.line) << c.text.substr(0, 80);
      EXPECT_EQ(at->column, c.column) << c.text.substr(0, 80);
    }
  }
}

TEST(ProjectLimits, RefusesWhatWouldExhaustTheStackOrTheMemory) {
  const std::string area = "[[area]]\nname = \"A%d\"\nelement_size = 4\nelements = 67108864\n";
  std::string three_big;
  for (int i = 1; i <= 3; ++i) {
    std::string one = area;
    // Puts the number in place of the two characters "%d", which gives the names A1, A2 and A3.
    one.replace(one.find("%d"), 2, std::to_string(i));
    three_big += one;
  }
  struct Case {
    std::string text;
    std::string message;
  };
  // The size case is one byte over the limit and made of line breaks only, so nothing but its size
  // can be refused. Its message has no line or column, because the mistake belongs to the file as
  // a whole.
  const Case cases[] = {
      {"x." + dotted(50000) + " = 1\n",
       "/p/limits.toml:1:1: a dotted key or table header of more than 64 parts"},
      {"[macros]\n[" + dotted(50000) + "]\n",
       "/p/limits.toml:2:2: a dotted key or table header of more than 64 parts"},
      {std::string(panelsim::kMaxProjectFileBytes + 1, '\n'),
       "/p/limits.toml: the project file holds more than 1048576 bytes"},
      {three_big,
       "/p/limits.toml:9:1: area 'A3' brings the register areas to 805306368 bytes, more than the "
       "536870912 bytes allowed for all areas together (A1 268435456, A2 268435456, A3 268435456)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.text).rfind(c.message, 0), 0u) << error_of(c.text);
  }
}

TEST(ProjectLimits, ValuesThatWouldNotBeStoredAsWrittenAreRefused) {
  const std::string areas =
      "[[area]]\nname = \"RF\"\nelement_size = 4\nelements = 8\n"
      "[[area]]\nname = \"LW\"\nelements = 4\n";
  struct Case {
    std::string init;
    std::string message;  // empty: accepted
  };
  // A value is refused when a 32-bit float would turn it into something else: 1e300 would become
  // infinity and 1e-50 zero. 1e-40 is kept although it is below the normal range, because a
  // denormal float can still hold it, and 3.4e38 lies just under the largest float. inf, nan and
  // -0.0 have 32-bit forms of their own and pass.
  const Case cases[] = {
      {"area = \"RF\"\nvalues = [1e300]", "10:11: init: float 1e+300 is beyond the 32-bit float range"},
      {"area = \"RF\"\nvalues = [1e-50]", "10:11: init: float 1e-50 is too small for a 32-bit float"},
      {"area = \"RF\"\nvalues = [-1e39]", "10:11: init: float -1e+39 is beyond"},
      {"area = \"RF\"\nvalues = [1e-40, 3.4e38, 0.0, -0.0, inf, nan]", ""},
      {"area = \"RF\"\ndwords = [1.5]", "10:11: init dwords must be 32-bit integers"},
      {"area = \"LW\"\ndwords = [1.5]", "10:11: init dwords must be 32-bit integers"},
      {"area = \"RF\"\ndwords = [7]", ""},
  };
  for (const Case& c : cases) {
    const std::string error = error_of(areas + "[[init]]\n" + c.init + "\n");
    if (c.message.empty()) {
      EXPECT_EQ(error, "(accepted)") << c.init;
    } else {
      // Only the start of the message is compared, so a case may give as much of the wording as it
      // needs.
      EXPECT_EQ(error.rfind("/p/limits.toml:" + c.message, 0), 0u) << c.init << "\n" << error;
    }
  }
}

TEST(ProjectLimits, MessagesShowBadBytesEscapedAndCut) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The backslashes are read twice, by C++ and then by TOML. The plugin text reaches the parser as
  // plugins\new.so, where \n is a line break, and the message shows that line break as \n again.
  // In the last case the key is cut to 60 characters but its full size is given, and the column is
  // still counted in the uncut line: 3002 characters of quoted key and " = " put the value at
  // 3006.
  const Case cases[] = {
      {"[[area]]\nname = \"L\\u001b[31mW\"\nelements = 4\n",
       "/p/limits.toml:2:8: area.name = \"L\\x1B[31mW\" holds a control character"},
      {"[macros.\"m\\u0007\"]\nid = \"x\"\n", "/p/limits.toml:1:1: the macro name \"m\\x07\" holds"},
      {"[panel]\nchannel_order = \"" + std::string(5000, 'r') + "\"\n",
       "/p/limits.toml:2:17: panel.channel_order = \"rrrrr"},
      {"[[area]]\nname = \"W\"\nelements = 4\nword_order = \"\\u001b]0;pwned\\u0007\"\n",
       "/p/limits.toml:4:14: area 'W'.word_order = \"\\x1B]0;pwned\\x07\" is not one of little, big"},
      {"[macros.m]\nplugin = \"plugins\\new.so\"\nid = \"d3f8b0a6c1e5497e9a6b0c3f9d2e8751\"\n",
       "/p/limits.toml:2:10: macro 'm'.plugin = \"plugins\\new.so\" holds a control character (in a \"...\" "
       "string a backslash starts an escape: write paths with / or in '...')"},
      {"[output]\ntrace = \"C:\\temp\\trace.jsonl\"\n", "/p/limits.toml:2:9: output.trace = \"C:\\temp\\trace.jsonl\" holds"},
      {"[project]\nname = \"line\\u001b[2J\"\n", "/p/limits.toml:2:8: project.name = \"line\\x1B[2J\" holds"},
      {"[panel]\n\"" + std::string(3000, 'k') + "\" = 1\n",
       "/p/limits.toml:2:3006: unknown key \"" + std::string(60, 'k') + "...\" (3000 bytes) in [panel]"},
  };
  for (const Case& c : cases) {
    const std::string error = error_of(c.text);
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error.substr(0, 300);
    // Holds for the keys and values of thousands of characters too, so a message has to cut what
    // it quotes.
    EXPECT_LT(error.size(), 400u);
    // A raw escape character in a message could control the terminal that shows it; only its
    // written form, \x1B, may appear.
    EXPECT_EQ(error.find('\x1b'), std::string::npos);
  }
  // The parser's own descriptions quote the offending character: it arrives escaped too.
  const std::string syntax = error_of("x = \x1b\n");
  EXPECT_EQ(syntax.rfind("/p/limits.toml:1:5: ", 0), 0u) << syntax;
  EXPECT_EQ(syntax.find('\x1b'), std::string::npos) << syntax;
}

}  // namespace
