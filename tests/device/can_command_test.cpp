// The command lines that _SetCanParam and _CanSend run and the line that _CanSend prints.
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "device_root.h"
#include "macro_runtime/device.h"
#include "os_seams.h"

namespace {

using device_test::commands;
using device_test::DeviceRootTest;
using device_test::tool;

using CanCommandTest = DeviceRootTest;

// The fixture leaves system() recording without running anything, so this checks the text of the
// commands and not their effect. Comparing the whole vector fixes their number, their order and
// the trailing spaces. The order matters because ip refuses to bring up an interface that has no
// bit rate yet.
TEST_F(CanCommandTest, EnablingConfiguresStartsAndRunsTheReceiverInOrder) {
  EXPECT_EQ(_SetCanParam(250000, 1), 0);
  EXPECT_EQ(commands(),
            (std::vector<std::string>{
                tool("ip") + " link set can0 type can bitrate 250000 triple-sampling on",
                tool("ip") + " link set can0 up ", tool("candump2") + " can0 "}));
}

TEST_F(CanCommandTest, AnyNonZeroEnableCountsAndTheBitRateIsSignedDecimal) {
  // The lowest 32-bit value shows a wrong conversion at once: printed as unsigned it would read
  // 2147483648, without the sign.
  EXPECT_EQ(_SetCanParam(INT32_MIN, -7), 0);
  ASSERT_EQ(commands().size(), 3u);
  EXPECT_EQ(commands()[0],
            tool("ip") + " link set can0 type can bitrate -2147483648 triple-sampling on");
}

TEST_F(CanCommandTest, DisablingOnlyTakesTheInterfaceDown) {
  EXPECT_EQ(_SetCanParam(250000, 0), 0);
  EXPECT_EQ(commands(), std::vector<std::string>{tool("ip") + " link set can0 down "});
}

// The text after the tool's name is split at the "#" because the two outputs differ: the printed
// line stops there, while the command goes on with the data.
struct SendCase {
  const char* label;
  uint32_t id;
  std::vector<uint8_t> data;
  uint32_t count;
  int32_t extended;
  std::string head;  // after "<tools>/cansend2 can0 ", up to and including the "#"
  std::string hex;   // what follows the "#"
};

// Test names and failure messages show the label, not the bytes.
void PrintTo(const SendCase& c, std::ostream* out) { *out << c.label; }

// Gives the digits expected for numbered_bytes(count), so both must keep the same formula. The
// values start 1, 12, 23, written "01", "0C", "17". At index 24 the sum is 265, which the mask
// cuts to 9, written "09", just as the cast to uint8_t does there.
std::string all_bytes_hex(size_t count) {
  std::string hex;
  for (size_t i = 0; i < count; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(i * 11 + 1) & 0xFF);
    hex += pair;
  }
  return hex;
}

std::vector<uint8_t> numbered_bytes(size_t count) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(i * 11 + 1));
  return bytes;
}

class CanSendTest : public DeviceRootTest, public testing::WithParamInterface<SendCase> {};

TEST_P(CanSendTest, PrintsTheHeadAndRunsTheWholeFrame) {
  const SendCase& c = GetParam();
  // An exact-size heap copy, so that a read past the caller's bytes shows under AddressSanitizer.
  std::vector<uint8_t> data(c.data);
  testing::internal::CaptureStdout();
  // A frame without data passes a null pointer together with a count of 0.
  const int result = _CanSend(c.id, data.empty() ? nullptr : data.data(), c.count, c.extended);
  const std::string printed = testing::internal::GetCapturedStdout();

  const std::string head = tool("cansend2") + " can0 " + c.head;
  EXPECT_EQ(result, 0);
  // For the first row the printed line ends in "can0 123# " and a newline, without the data, while
  // the recorded command ends in "123#11A2" with no space after it.
  EXPECT_EQ(printed, "cansend can0 " + head + " \n");
  EXPECT_EQ(commands(), std::vector<std::string>{head + c.hex});
}

// A standard identifier is padded to three digits and an extended one to eight, and neither is
// masked, so 0x1234 stays "1234". Any non-zero flag, such as 7, selects the extended form.
// Identifier digits are lower case and data digits upper case. At most 25 bytes are sent, which
// makes 50 digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, CanSendTest,
    testing::Values(
        SendCase{"StandardTwoBytes", 0x123, {0x11, 0xA2}, 2, 0, "123#", "11A2"},
        SendCase{"ExtendedLowerCaseIdentifier", 0x1ABCDEF, {0x11, 0xA2}, 2, 1, "01abcdef#", "11A2"},
        SendCase{"NoData", 0x123, {}, 0, 0, "123#", ""},
        SendCase{"UpperCaseDataLowerCaseId", 0x18FF50E5, {0xab, 0xcd, 0xef}, 3, 7, "18ff50e5#",
                 "ABCDEF"},
        SendCase{"StandardPaddedToThreeDigits", 0x5, {0x00}, 1, 0, "005#", "00"},
        SendCase{"StandardNotMasked", 0x1234, {0x01}, 1, 0, "1234#", "01"},
        SendCase{"StandardWidestIdentifier", 0xFFFFFFFF, {}, 0, 0, "ffffffff#", ""},
        SendCase{"ExtendedNotMasked", 0xFFFFFFFF, {0x7F}, 1, 1, "ffffffff#", "7F"},
        SendCase{"EightBytes", 0x7FF, numbered_bytes(8), 8, 0, "7ff#", all_bytes_hex(8)},
        SendCase{"TwentyFiveBytesFillTheHexBuffer", 0x1FFFFFFF, numbered_bytes(25), 25, 1,
                 "1fffffff#", all_bytes_hex(25)},
        // More than the hex buffer holds: the first 25 bytes go, nothing past them is read.
        SendCase{"CountAboveTheBufferIsCut", 0x1FFFFFFF, numbered_bytes(25), 26, 1, "1fffffff#",
                 all_bytes_hex(25)},
        SendCase{"HugeCountIsCut", 0x123, numbered_bytes(25), 0xFFFFFFFFu, 0, "123#",
                 all_bytes_hex(25)}),
    [](const testing::TestParamInfo<SendCase>& tested) { return tested.param.label; });

}  // namespace
