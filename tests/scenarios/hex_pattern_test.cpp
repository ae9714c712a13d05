// The hex grammar of scenario files: bytes and "??" wildcards, spaces only between bytes, and
// what a pattern matches and finds.
#include <gtest/gtest.h>

#include <string>

#include "panelsim/scenario/hex_pattern.h"

namespace {

using panelsim::scenario::HexPattern;
using panelsim::scenario::find;
using panelsim::scenario::kAnyByte;
using panelsim::scenario::matches_at;
using panelsim::scenario::parse_hex_pattern;
using panelsim::scenario::to_hex;

// The empty text and the all-space text are good patterns of zero bytes, not errors. Spaces
// before, after and between the bytes change nothing, and neither does the case of a digit.
TEST(HexPattern, ReadsBytesAndWildcardsWithOrWithoutSpaces) {
  struct Case {
    const char* text;
    // Sixteen bits hold 0xff as 255, where a signed byte would not.
    std::vector<int16_t> bytes;
  };
  const Case cases[] = {
      {"01 03 ?? 0a", {0x01, 0x03, kAnyByte, 0x0a}},
      {"0103??0A", {0x01, 0x03, kAnyByte, 0x0a}},
      {"  ff  Fe ", {0xff, 0xfe}},
      {"????", {kAnyByte, kAnyByte}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto p = parse_hex_pattern(c.text, &error);
    // Stops the test before p is dereferenced below, which an empty optional does not allow.
    ASSERT_TRUE(p) << c.text << ": " << error;
    EXPECT_EQ(p->bytes, c.bytes) << c.text;
  }
}

TEST(HexPattern, RefusesWhatIsNoByteAndSaysWhere) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Characters count from 1, so the lone digit of "01 0" is at 4. A stray character is named ahead
  // of the half byte before it: "0x01" complains of 'x' at 2, not of the '0'. A tab does not
  // separate bytes and is shown by its value, since it does not print.
  const Case cases[] = {
      {"01 0", "odd number of hex digits: the byte at character 4 has one digit"},
      {"0 1", "the byte at character 1 has one digit: write two digits a byte"},
      {"01 0g", "'g' at character 5 is no hex digit"},
      {"x1", "'x' at character 1 is no hex digit"},
      {"0x01", "'x' at character 2 is no hex digit"},
      {"01 0?", "the byte at character 4 mixes a hex digit with '?': write ?? for any byte"},
      {"?0", "the byte at character 1 mixes a hex digit with '?': write ?? for any byte"},
      {"01\t02", "byte 09 at character 3 is no hex digit"},
      {"01,02", "',' at character 3 is no hex digit"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_hex_pattern(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// Uses EXPECT_TRUE because ASSERT_TRUE needs a function that returns void. A text that does not
// parse fails the test and goes on as an empty pattern.
HexPattern pattern(const char* text) {
  std::string error;
  const auto p = parse_hex_pattern(text, &error);
  EXPECT_TRUE(p) << text << ": " << error;
  return p.value_or(HexPattern{});
}

TEST(HexPattern, MatchesAtAnOffsetOnlyWhereAllOfItFits) {
  // The length is given because the text holds a zero byte: without it the string would end after
  // three bytes.
  const std::string bytes("\x01\x03\x7f\x00\xff", 5);
  struct Case {
    const char* pattern;
    size_t at;
    bool matches;
  };
  // An empty pattern matches at 5, the size of the bytes, but not at 6, which lies beyond their
  // end.
  const Case cases[] = {
      {"01 03 ?? 00 FF", 0, true},
      {"01 03 7F 00 FE", 0, false},  // the last byte differs
      {"?? ?? ?? ?? ??", 0, true},
      {"?? ?? ?? ?? ?? ??", 0, false},  // longer than the bytes
      {"00 ff", 3, true},
      {"00 ff ??", 3, false},  // runs past the end
      {"ff", 4, true},
      {"", 5, true},
      {"", 6, false},
      {"80", 2, false},  // 0x7f is not 0x80: bytes compare unsigned
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matches_at(pattern(c.pattern), bytes, c.at), c.matches) << c.pattern << " at " << c.at;
  }
}

TEST(HexPattern, FindsTheFirstOffsetThatMatches) {
  const std::string bytes("\x01\x03\x01\x03\x05", 5);
  EXPECT_EQ(find(pattern("01 03"), bytes), 0u);
  EXPECT_EQ(find(pattern("03 ?? 03"), bytes), 1u);
  EXPECT_EQ(find(pattern("?? 05"), bytes), 3u);
  EXPECT_EQ(find(pattern("05 ??"), bytes), std::nullopt);
  EXPECT_EQ(find(pattern(""), bytes), 0u);
  EXPECT_EQ(find(pattern("01"), std::string()), std::nullopt);
}

// The limit counts bytes, not characters, and "..." appears only if bytes are left out: a limit of
// 4 on four bytes adds nothing.
TEST(HexPattern, WritesBytesInUpperCaseHexAndSaysWhenCut) {
  const std::string bytes("\x01\x03\x0a\xff", 4);
  EXPECT_EQ(to_hex(bytes), "01 03 0A FF");
  EXPECT_EQ(to_hex(bytes, 4), "01 03 0A FF");
  EXPECT_EQ(to_hex(bytes, 2), "01 03 ...");
  EXPECT_EQ(to_hex(bytes, 0), "...");
  EXPECT_EQ(to_hex(std::string()), "");
  EXPECT_EQ(to_hex(pattern("0103??0a")), "01 03 ?? 0A");
}

}  // namespace
