// Characters that toml++ 3.3 misreads (its whitespace table has holes that reach an "unreachable"
// point, undefined behaviour that UBSan stops at) are refused before the scenario and project
// parsers hand text to it, with the line and column of the character; the same characters where
// the parser reads them well (in strings and comments) still pass.
#include <gtest/gtest.h>

#include <string>

#include "panelsim/project/project_error.h"
#include "panelsim/project/project_file.h"
#include "panelsim/project/toml_guard.h"
#include "panelsim/scenario/scenario_file.h"

namespace {

using panelsim::scenario::ScenarioError;
using panelsim::scenario::parse_scenario;

constexpr char kFile[] = "/s/suite.scenarios.toml";

// "@" in a template stands for the character under test.
std::string with(const std::string& pattern, const std::string& character) {
  std::string text;
  for (const char c : pattern) text += c == '@' ? character : std::string(1, c);
  return text;
}

std::string scenario_error(const std::string& text) {
  try {
    parse_scenario(text, kFile);
  } catch (const ScenarioError& error) {
    return error.what();
  }
  return "";
}

struct Character {
  const char* utf8;
  const char* name;
};
// Each from another hole of the table: U+00A1-U+0499, U+2C5E-U+3057, U+FB26-U+FEFE.
const Character kMisread[] = {{"\xEF\xB3\xBF", "U+FCFF"}, {"\xC3\xA9", "U+00E9"}, {"\xE3\x80\x81", "U+3001"},
                              {"\xC2\xA1", "U+00A1"}, {"\xEF\xBB\xBE", "U+FEFE"}};

TEST(MisreadCharacters, TheTableMatchesTheHolesOfTheParser) {
  EXPECT_FALSE(panelsim::toml_misreads_code_point(0xA0));
  EXPECT_TRUE(panelsim::toml_misreads_code_point(0xA1));
  EXPECT_TRUE(panelsim::toml_misreads_code_point(0x499));
  EXPECT_FALSE(panelsim::toml_misreads_code_point(0x49A));
  EXPECT_FALSE(panelsim::toml_misreads_code_point(0x2C5D));
  EXPECT_TRUE(panelsim::toml_misreads_code_point(0x2C5E));
  EXPECT_FALSE(panelsim::toml_misreads_code_point(0x3000));
  EXPECT_TRUE(panelsim::toml_misreads_code_point(0x3057));
  EXPECT_FALSE(panelsim::toml_misreads_code_point(0x3058));
  EXPECT_FALSE(panelsim::toml_misreads_code_point(0xFB25));
  EXPECT_TRUE(panelsim::toml_misreads_code_point(0xFB26));
  EXPECT_TRUE(panelsim::toml_misreads_code_point(0xFCFF));
  EXPECT_FALSE(panelsim::toml_misreads_code_point(0xFEFF));
  EXPECT_FALSE(panelsim::toml_misreads_code_point(0x1680));  // a block that the parser handles
  EXPECT_FALSE(panelsim::toml_misreads_code_point(0x65E5));
}

TEST(MisreadCharacters, AreRefusedWithTheirLineAndColumn) {
  struct Row {
    std::string pattern;
    std::string place;  // "line:column"
    std::string says;
  } rows[] = {
      {"project = \"p.toml\" @\n", "1:20", "outside a string or comment"},
      {"@ = 1\n", "1:1", "outside a string or comment"},
      {"project = \"p.toml\"\nk@ = 1\n", "2:2", "outside a string or comment"},
      {"project = @\n", "1:11", "outside a string or comment"},
      {"[@]\n", "1:2", "outside a string or comment"},
      {"[[case]]\nname = \"a\"@\n", "2:11", "outside a string or comment"},
      {"x = [1,@]\n", "1:8", "outside a string or comment"},
      {"x = { y = 1 @}\n", "1:13", "outside a string or comment"},
      {"x = true@\n", "1:9", "outside a string or comment"},
      {"x = 2024-01-01@\n", "1:15", "outside a string or comment"},
      {"\"k\"@ = 1\n", "1:4", "outside a string or comment"},
      {"x = \"\"\"a\\@\n\"\"\"\n", "1:10", "right after a backslash in a multi-line string"},
      {"x = \"\"\"a\\\n   @b\"\"\"\n", "2:4", "first after a line-ending backslash in a multi-line string"},
      {"x = \"\"\"a\\  \n\n@\"\"\"\n", "3:1", "first after a line-ending backslash in a multi-line string"},
  };
  for (const Row& row : rows) {
    for (const Character& c : kMisread) {
      const std::string text = with(row.pattern, c.utf8);
      const std::string message = scenario_error(text);
      EXPECT_EQ(message.rfind(std::string(kFile) + ":" + row.place + ": " + c.name + " ", 0), 0u)
          << row.pattern << " " << c.name << ": " << message;
      EXPECT_NE(message.find(row.says), std::string::npos) << message;
    }
  }
}

TEST(MisreadCharacters, PassWhereTheParserReadsThemWell) {
  const std::string rows[] = {
      "project = \"p@.toml\"\n",  // a basic string
      "project = 'p@.toml'\n",    // a literal string
      "project = \"p.toml\" # @\n",
      "# @\nproject = \"p.toml\"\n",
      "project = \"\"\"p@\n.toml\"\"\"\n",
      "project = '''\\@'''\n",  // no escapes in literal strings
      "project = \"p.toml\"\n\"k@\" = 1\n",
  };
  for (const std::string& pattern : rows) {
    for (const Character& c : kMisread) {
      const std::string message = scenario_error(with(pattern, c.utf8));
      // The file gets as far as its keys or its cases: nothing about the character.
      EXPECT_EQ(message.find(c.name), std::string::npos) << pattern << ": " << message;
      EXPECT_NE(message.find("case"), std::string::npos) << pattern << ": " << message;
    }
  }
  // A byte-order mark may start the text; other characters than the table's pass after a
  // line-ending backslash.
  EXPECT_NE(scenario_error("\xEF\xBB\xBFproject = \"p.toml\"\n").find("no [[case]]"), std::string::npos);
  EXPECT_NE(scenario_error("project = \"\"\"p\\\n  \xE6\x97\xA5\"\"\"\n").find("no [[case]]"), std::string::npos);
}

TEST(MisreadCharacters, AreRefusedInProjectFilesToo) {
  try {
    panelsim::parse_project("[project]\nname = \"p\" \xEF\xB3\xBF\n", "/p/project.toml");
    FAIL() << "the project file was read";
  } catch (const panelsim::ProjectError& error) {
    EXPECT_NE(std::string(error.what()).find("/p/project.toml:2:12: U+FCFF outside a string or comment"),
              std::string::npos)
        << error.what();
  }
}

}  // namespace
