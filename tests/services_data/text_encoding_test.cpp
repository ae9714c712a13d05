// The text service with the system's iconv, called through the macro API. A converter's word 2
// is the address of a destination descriptor {buffer address, size in bytes}.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "macro_runtime/macro_api.h"
#include "panelsim/data/text_encoding.h"
#include "support/service_harness.h"

namespace {

using test_support::ServiceHarness;
using test_support::word;
using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Reads two digits per byte, so "2d4e" becomes {0x2D, 0x4E}. An odd last digit is dropped, an
// empty string gives no bytes, and std::stoi throws on a pair that does not start with a hex
// digit.
Bytes hex(const std::string& digits) {
  Bytes out;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

class TextEncodingTest : public ::testing::Test {
 protected:
  TextEncodingTest() { harness.add<panelsim::TextEncodingService>(); }

  using Converter = int (*)(MacroWord, MacroWord, HostCall);

  // Converts `source` (terminator appended: one byte, or two for UTF-16 sources) into a buffer
  // of `capacity` bytes pre-filled with 0xAA; returns the answer and leaves the buffer in `out`.
  int convert(Converter converter, Bytes source, bool utf16_source, size_t capacity, Bytes& out) {
    // `source` is a copy, so the terminator stays out of the caller's bytes. It also keeps the
    // vector from being empty, so the empty sample still passes a real address instead of 0.
    source.insert(source.end(), utf16_source ? 2 : 1, 0);
    // Must come before out.data() is taken, since assign may move the storage. The fill tells
    // bytes that were written from bytes left alone.
    out.assign(capacity, 0xAA);
    MacroWord descriptor[2] = {word(out.data()), static_cast<MacroWord>(capacity)};
    return converter(word(source.data()), word(descriptor), harness.host());
  }
  // The size that a converter reports for a buffer address of 0.
  int needed(Converter converter, Bytes source, bool utf16_source) {
    source.insert(source.end(), utf16_source ? 2 : 1, 0);
    // Without a buffer, size 0 does not count as too small: the call answers with the length in
    // destination units, terminator left out.
    MacroWord descriptor[2] = {0, 0};
    return converter(word(source.data()), word(descriptor), harness.host());
  }

  ServiceHarness harness;
};

// Chinese text, with characters that GB18030 writes in two and in four bytes.
struct Sample {
  const char* label;
  const char* utf8;
  const char* utf16le;
  const char* gb18030;
};
// Each row spells one text in three encodings as hex digits, without terminators and with UTF-16
// low byte first: U+4E2D is "2d4e".
const Sample kSamples[] = {
    {"two hanzi", "e4b8ade69687", "2d4e8765", "d6d0cec4"},
    {"hanzi and ascii", "e6b189e5ad97e6b58be8af95414243", "496c575b4b6dd58b410042004300",
     "babad7d6b2e2cad4414243"},
    {"ideographic zero", "e38087", "0730", "a996"},
    {"euro sign", "e282ac", "ac20", "a2e3"},
    {"emoji, a surrogate pair", "f09f9880", "3dd800de", "9439fc36"},
    {"empty", "", "", ""},
};

TEST_F(TextEncodingTest, ChineseTextRoundTripsThroughUtf16AndGb18030) {
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.label);
    const Bytes utf8 = hex(s.utf8), utf16 = hex(s.utf16le), gb = hex(s.gb18030);
    // Counts 16-bit units, not characters: the emoji is one character, but its 4 bytes make 2
    // units.
    const int units = static_cast<int>(utf16.size() / 2);
    Bytes out;

    // Each capacity in this loop is text plus terminator with nothing to spare, so comparing the
    // whole buffer checks the terminator as well. Answers count units for UTF-16 and bytes for
    // GB18030 and UTF-8.
    ASSERT_EQ(convert(_Utf8Str2Utf16Str, utf8, false, utf16.size() + 2, out), units);
    EXPECT_EQ(out, (Bytes(utf16.begin(), utf16.end()) + Bytes{0, 0}));
    Bytes terminated = utf16;
    terminated.insert(terminated.end(), {0, 0});
    EXPECT_EQ(_Utf16Strlen(word(terminated.data()), harness.host()), units);

    ASSERT_EQ(convert(_Utf16Str2GbStr, utf16, true, gb.size() + 1, out),
              static_cast<int>(gb.size()));
    EXPECT_EQ(out, (gb + Bytes{0}));
    ASSERT_EQ(convert(_GbStr2Utf16Str, gb, false, utf16.size() + 2, out), units);
    EXPECT_EQ(out, (utf16 + Bytes{0, 0}));
    ASSERT_EQ(convert(_Utf16Str2Utf8Str, utf16, true, utf8.size() + 1, out),
              static_cast<int>(utf8.size()));
    EXPECT_EQ(out, (utf8 + Bytes{0}));
  }
  EXPECT_EQ(GetError(), 0) << "success leaves the error word alone";
}

// Each source has valid text before the fault, so a converter that merely stopped there would
// leave that text behind: "41e4b8" is "A" and then two of a character's three bytes.
TEST_F(TextEncodingTest, InvalidSourceGivesACodeAndAnEmptyStringNotPartOfTheText) {
  struct Case {
    const char* label;
    TextEncodingTest::Converter converter;
    bool utf16_source;
    const char* source;
    size_t terminator;  // of the destination
  };
  const Case cases[] = {
      {"utf-8 cut short", _Utf8Str2Utf16Str, false, "41e4b8", 2},
      {"utf-8 stray continuation", _Utf8Str2Utf16Str, false, "4180", 2},
      {"utf-8 0xff", _Utf8Str2Utf16Str, false, "41ff42", 2},
      {"utf-8 overlong slash", _Utf8Str2Utf16Str, false, "41c0af", 2},
      {"utf-8 encoded surrogate", _Utf8Str2Utf16Str, false, "41eda080", 2},
      {"utf-16 lone high surrogate", _Utf16Str2Utf8Str, true, "410000d84200", 1},
      {"utf-16 lone low surrogate", _Utf16Str2Utf8Str, true, "410000dc", 1},
      {"utf-16 lone surrogate to gb", _Utf16Str2GbStr, true, "2d4e00d8", 1},
      {"gb lead byte cut short", _GbStr2Utf16Str, false, "d6d0ce", 2},
      {"gb four-byte cut short", _GbStr2Utf16Str, false, "d6d09439fc", 2},
      {"gb lead byte 0xff", _GbStr2Utf16Str, false, "d6d0ff41", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Cleared for each case, so a code left by the case before cannot pass for this one.
    g_Errno = 0;
    Bytes out;
    EXPECT_EQ(convert(c.converter, hex(c.source), c.utf16_source, 32, out), -1);
    EXPECT_EQ(GetError(), panelsim::kTextInvalid);
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i], i < c.terminator ? 0x00 : 0xAA) << "byte " << i;
    }
  }
}

TEST_F(TextEncodingTest, TheDestinationMustHoldTheTextAndItsTerminator) {
  const Bytes utf8 = hex("e4b8ade69687");  // two hanzi: 2 UTF-16 units, 4 GB bytes
  Bytes out;
  EXPECT_EQ(needed(_Utf8Str2Utf16Str, utf8, false), 2);
  EXPECT_EQ(convert(_Utf8Str2Utf16Str, utf8, false, 6, out), 2) << "exact fit";
  // Five bytes hold both units (4 bytes) but not the two-byte terminator. The text is not
  // shortened to fit; only an empty string is written.
  EXPECT_EQ(convert(_Utf8Str2Utf16Str, utf8, false, 5, out), -1);
  EXPECT_EQ(GetError(), panelsim::kTextTooSmall);
  EXPECT_EQ(out, (Bytes{0, 0, 0xAA, 0xAA, 0xAA}));
  EXPECT_EQ(convert(_Utf8Str2Utf16Str, utf8, false, 1, out), -1) << "no room for a terminator";
  EXPECT_EQ(out, Bytes{0xAA});

  const Bytes utf16 = hex("2d4e8765");
  EXPECT_EQ(needed(_Utf16Str2GbStr, utf16, true), 4);
  EXPECT_EQ(convert(_Utf16Str2GbStr, utf16, true, 5, out), 4);
  EXPECT_EQ(convert(_Utf16Str2GbStr, utf16, true, 4, out), -1);
  EXPECT_EQ(out, (Bytes{0, 0xAA, 0xAA, 0xAA}));
  EXPECT_EQ(needed(_Utf16Str2GbStr, hex("2d4e00d8"), true), -1) << "a size query checks too";
  EXPECT_EQ(GetError(), panelsim::kTextInvalid);
}

TEST_F(TextEncodingTest, NullAddressesAndNegativeSizesAreBadArguments) {
  char buffer[8];
  MacroWord good[2] = {word(buffer), 8};
  MacroWord negative[2] = {word(buffer), -1};
  struct Case {
    const char* label;
    MacroWord source;
    MacroWord descriptor;
  };
  const Case cases[] = {
      {"null source", 0, word(good)},
      {"null descriptor", word("abc"), 0},
      {"negative size", word("abc"), word(negative)},
  };
  for (const Case& c : cases) {
    g_Errno = 0;
    EXPECT_EQ(_Utf8Str2Utf16Str(c.source, c.descriptor, harness.host()), -1) << c.label;
    EXPECT_EQ(GetError(), panelsim::kBadArgument) << c.label;
  }
  g_Errno = 0;
  // The answer -1 keeps a missing string apart from an empty one, whose length is 0.
  EXPECT_EQ(_Utf16Strlen(0, harness.host()), -1);
  EXPECT_EQ(GetError(), panelsim::kBadArgument);
}

TEST_F(TextEncodingTest, Utf16TextMayLieAtAnOddAddress) {
  // The 0xEE only shifts the text by one byte. Reading units there through a uint16_t pointer
  // could fault on some processors.
  const uint8_t bytes[] = {0xEE, 0x2d, 0x4e, 0x87, 0x65, 0x41, 0x00, 0x00, 0x00};
  EXPECT_EQ(_Utf16Strlen(word(bytes + 1), harness.host()), 3);
  char out[8];
  MacroWord descriptor[2] = {word(out), sizeof out};
  // The two hanzi take 3 bytes each and "A" takes one, which makes 7; the terminator fills the
  // eighth and last byte of `out`.
  EXPECT_EQ(_Utf16Str2Utf8Str(word(bytes + 1), word(descriptor), harness.host()), 7);
  // The literal is split because a hex escape takes in every hex digit that follows: "\x87A" would
  // be read as one escape.
  EXPECT_STREQ(out, "\xe4\xb8\xad\xe6\x96\x87" "A");
}

}  // namespace
