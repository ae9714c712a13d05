// Text that users hand over: how messages show it, and how whole numbers are read.
#include <cstdint>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "panelsim/text/input_excerpt.h"
#include "panelsim/text/number_text.h"
#include "panelsim/text/shown_path.h"
#include "panelsim/text/utf8.h"

namespace {

TEST(InputExcerpt, EscapesWhatATerminalWouldActOnAndBoundsTheLength) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"LW", "\"LW\""},
      {"", "\"\""},
      {"\x1b[2J\x07", "\"\\x1B[2J\\x07\""},       // escape sequence and bell
      {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
      {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
      {"Grüße 温度", "\"Grüße 温度\""},            // well-formed UTF-8 stays readable
      {"\xff\xfe", "\"\\xFF\\xFE\""},                // not UTF-8
      {"\xc0\xaf", "\"\\xC0\\xAF\""},                // overlong '/'
      {"\xed\xa0\x80", "\"\\xED\\xA0\\x80\""},       // an encoded surrogate
      {"\xc2\x9b" "31m", "\"\\xC2\\x9B31m\""},       // the 8-bit control sequence introducer
      {std::string("x\0y", 3), "\"x\\x00y\""},
  };
  for (const Case& c : cases) EXPECT_EQ(panelsim::input_excerpt(c.text), c.shown) << c.text;

  const std::string line(10 << 20, 'a');  // a 10 MB line
  const std::string shown = panelsim::input_excerpt(line);
  EXPECT_EQ(shown, "\"" + std::string(panelsim::kExcerptCharacters, 'a') + "...\" (10485760 bytes)");
  EXPECT_LE(panelsim::input_excerpt(std::string(1000, '\x1b')).size(), 4 * panelsim::kExcerptCharacters + 30);
}

// Bytes of a wire protocol: a pair that happens to be UTF-8 is still two bytes.
TEST(InputExcerpt, WireBytesEscapeEveryByteOutsidePrintableAscii) {
  EXPECT_EQ(panelsim::bytes_excerpt("\x11\x03ok\r\n"), "\"\\x11\\x03ok\\r\\n\"");
  EXPECT_EQ(panelsim::bytes_excerpt("caf\xc3\xa9 \"\\"), "\"caf\\xC3\\xA9 \\\"\\\\\"");
  std::string sixty;
  for (size_t i = 0; i < panelsim::kExcerptCharacters; ++i) sixty += "\\x86";
  EXPECT_EQ(panelsim::bytes_excerpt(std::string(100, '\x86')), "\"" + sixty + "...\" (100 bytes)");
}

TEST(InputExcerpt, OnlyTextThatNeedsNoEscapesShowsPlainly) {
  EXPECT_TRUE(panelsim::shows_plainly("chainplot1"));
  EXPECT_TRUE(panelsim::shows_plainly("Zähler"));
  EXPECT_FALSE(panelsim::shows_plainly("a\x1b"));
  EXPECT_FALSE(panelsim::shows_plainly("a\"b"));
  EXPECT_FALSE(panelsim::shows_plainly(std::string(panelsim::kExcerptCharacters + 1, 'a')));
}

// What counts as UTF-8 where texts are shown (messages, the trace, the JUnit file): strictly the
// well-formed sequences, whatever a lax decoder would take.
TEST(Utf8, OnlyWellFormedSequencesAreCharacters) {
  struct Case {
    std::string text;
    size_t length;   // 0: not a character
    uint32_t code;
  };
  const Case cases[] = {
      {"a", 1, 'a'},
      {std::string("\0", 1), 1, 0},
      {"\x7f", 1, 0x7F},
      {"\xc2\x80", 2, 0x80},
      {"\xc3\xa9x", 2, 0xE9},
      {"\xdf\xbf", 2, 0x7FF},
      {"\xe0\xa0\x80", 3, 0x800},
      {"\xe2\x82\xac", 3, 0x20AC},
      {"\xed\x9f\xbf", 3, 0xD7FF},
      {"\xee\x80\x80", 3, 0xE000},
      {"\xef\xbf\xbf", 3, 0xFFFF},  // a character, if not one every format allows
      {"\xf0\x90\x80\x80", 4, 0x10000},
      {"\xf4\x8f\xbf\xbf", 4, 0x10FFFF},
      {"", 0, 0},
      {"\x80", 0, 0},               // a continuation byte
      {"\xb0\xb1", 0, 0},           // Latin-1 "°±": a continuation byte after one
      {"\xe9t\xe9", 0, 0},          // Latin-1 "été": a lead byte before ASCII
      {"\xc0\xaf", 0, 0},           // overlong '/'
      {"\xc1\xbf", 0, 0},
      {"\xe0\x9f\xbf", 0, 0},       // overlong U+07FF
      {"\xf0\x8f\xbf\xbf", 0, 0},   // overlong U+FFFF
      {"\xed\xa0\x80", 0, 0},       // surrogates
      {"\xed\xbf\xbf", 0, 0},
      {"\xf4\x90\x80\x80", 0, 0},   // above U+10FFFF
      {"\xf5\x80\x80\x80", 0, 0},
      {"\xff", 0, 0},
      {"\xc3", 0, 0},               // cut short
      {"\xe2\x82", 0, 0},
      {"\xf0\x9f\x99", 0, 0},
      {"\xe2\x82x", 0, 0},           // a continuation byte missing
      {"\xf0\x9f\x99\xc3", 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t code = 0xDEAD;
    EXPECT_EQ(panelsim::utf8_char(c.text, &code), c.length) << panelsim::bytes_excerpt(c.text);
    if (c.length > 0) {
      EXPECT_EQ(code, c.code) << panelsim::bytes_excerpt(c.text);
    }
  }
}

TEST(NumberText, DecimalOrHexNeverOctal) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  };
  const Case cases[] = {
      {"0", true, 0},      {"12", true, 12},    {"010", true, 10},  {"08", true, 8},
      {"-3", true, -3},    {"0x1F", true, 31},  {"0X1f", true, 31}, {"-0x10", true, -16},
      {"9223372036854775807", true, INT64_MAX}, {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},        {"0x8000000000000000", false, 0},
      {"", false, 0},      {"-", false, 0},     {"0x", false, 0},   {"+5", false, 0},
      {"--5", false, 0},   {"0x-5", false, 0},  {" 5", false, 0},   {"5 ", false, 0},
      {"1e3", false, 0},   {"0b101", false, 0}, {"12a", false, 0},
  };
  for (const Case& c : cases) {
    int64_t value = -99;
    EXPECT_EQ(panelsim::parse_whole_number(c.text, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  uint64_t n = 0;
  EXPECT_TRUE(panelsim::parse_decimal("18446744073709551615", &n));
  EXPECT_EQ(n, UINT64_MAX);
  for (const char* bad : {"18446744073709551616", "-1", "0x10", "", "1.0"}) {
    EXPECT_FALSE(panelsim::parse_decimal(bad, &n)) << bad;
  }
}

TEST(ShownPath, TakesOutTheStepsOfARelativeSettingButNotAStepBackOutOfALink) {
  struct Case {
    const char* path;
    const char* shown;
  };
  const Case cases[] = {
      {"examples/demo/../../build/native/demo/frames/0001-pathview.png", "build/native/demo/frames/0001-pathview.png"},
      {"./macros/./x/x.scenarios.toml", "macros/x/x.scenarios.toml"},
      {"/opt/kit/bin/../libexec/tool", "/opt/kit/libexec/tool"},
      {"../../build/plugins", "../../build/plugins"},
      {"/..", "/"},
      {"build/plugins", "build/plugins"},
  };
  for (const Case& c : cases) EXPECT_EQ(panelsim::shown_path(c.path), c.shown) << c.path;

  // In linked/.. the ".." leads to the folder above the link's target: the path stays as it is.
  const auto scratch = std::filesystem::temp_directory_path() / ("shown_path_" + std::to_string(::getpid()));
  std::filesystem::remove_all(scratch);
  std::filesystem::create_directories(scratch / "target" / "inner");
  std::filesystem::create_directory_symlink(scratch / "target" / "inner", scratch / "linked");
  const std::string through_link = (scratch / "linked" / ".." / "file.png").string();
  EXPECT_EQ(panelsim::shown_path(through_link), through_link);
  EXPECT_EQ(panelsim::shown_path(scratch / "target" / "inner" / ".." / "file.png"),
            (scratch / "target" / "file.png").string());
  std::filesystem::remove_all(scratch);
}

}  // namespace
