// CRC16 and Uint8_to_HexString against known values.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "macro_runtime/device.h"

namespace {

struct CrcCase {
  const char* label;
  std::vector<uint8_t> bytes;
  uint16_t crc;
};

// Test names and failure messages show the label, not the bytes.
void PrintTo(const CrcCase& c, std::ostream* out) { *out << c.label; }

class Crc16Test : public testing::TestWithParam<CrcCase> {};

TEST_P(Crc16Test, MatchesTheModbusCheckValues) {
  const CrcCase& c = GetParam();
  // An exact-size heap copy: a read past the last byte shows under AddressSanitizer.
  std::vector<uint8_t> exact(c.bytes);
  // Without bytes the pointer is null and the length 0, and the result has to be the starting
  // value 0xFFFF.
  EXPECT_EQ(CRC16(exact.empty() ? nullptr : exact.data(), static_cast<uint32_t>(exact.size())),
            c.crc);
}

// AllOnes can be followed by hand: 0xFFFF XOR 0xFF is 0xFF00, whose eight low bits are zero, so
// eight shifts bring it to 0x00FF without using the polynomial. The 0x80 row would come out
// differently if the byte were widened with its sign, as 0xFF80.
INSTANTIATE_TEST_SUITE_P(
    Values, Crc16Test,
    testing::Values(CrcCase{"Empty", {}, 0xFFFF},
                    CrcCase{"Digits1To9", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x4B37},
                    CrcCase{"ReadHoldingRegister", {0x01, 0x03, 0x00, 0x00, 0x00, 0x01}, 0x0A84},
                    CrcCase{"HighBitNotSignExtended", {0x80}, 0xE0BE},
                    CrcCase{"Zero", {0x00}, 0x40BF},
                    CrcCase{"AllOnes", {0xFF}, 0x00FF}),
    [](const testing::TestParamInfo<CrcCase>& tested) { return tested.param.label; });

TEST(Crc16, CoversOnlyTheGivenLength) {
  const uint8_t bytes[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0xAA, 0x55};
  // Six of the eight bytes are counted, so the result equals that of the ReadHoldingRegister row;
  // 0xAA and 0x55 must not enter it.
  EXPECT_EQ(CRC16(bytes, 6), 0x0A84);
}

struct HexCase {
  uint8_t byte;
  char first;
  char second;
};

TEST(Uint8ToHexString, WritesTwoUpperCaseDigitsAndNothingElse) {
  const HexCase cases[] = {{0x00, '0', '0'}, {0x09, '0', '9'}, {0x0A, '0', 'A'},
                           {0x5C, '5', 'C'}, {0xAF, 'A', 'F'}, {0xFF, 'F', 'F'}};
  for (const HexCase& c : cases) {
    // The "#" stands where a terminator would go, so a function that ended the text with a zero
    // would be noticed.
    char out[3] = {'x', 'x', '#'};
    Uint8_to_HexString(c.byte, out);
    // The braces turn the byte into a number; as uint8_t it would be printed as a character.
    EXPECT_EQ(out[0], c.first) << "byte " << int{c.byte};
    EXPECT_EQ(out[1], c.second) << "byte " << int{c.byte};
    EXPECT_EQ(out[2], '#') << "byte " << int{c.byte} << ": third character touched";
  }
}

TEST(Uint8ToHexString, NeverWritesLowerCase) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int byte = 0; byte < 256; ++byte) {
    char out[2];
    Uint8_to_HexString(static_cast<uint8_t>(byte), out);
    char expected[3];
    std::snprintf(expected, sizeof expected, "%02X", byte);
    ASSERT_EQ(std::string(out, 2), expected) << "byte " << byte;
  }
}

}  // namespace
