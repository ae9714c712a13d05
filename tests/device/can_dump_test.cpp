// _CanDump on exchange files written by the test: which record it takes, what it returns, what it
// leaves on disk.
#include <cstring>
#include <optional>
#include <ostream>
#include <string>

#include <unistd.h>

#include "device_root.h"
#include "macro_runtime/device.h"
#include "os_seams.h"

namespace {

using device_test::DeviceRootTest;
using device_test::record_bytes;

// The length is given explicitly because a string built from the literal alone would end at its
// first zero byte.
const std::string kData3("\x01\x02\x03\0\0\0\0\0", 8);
const std::string kData8("\x10\x20\x30\x40\x50\x60\x70\x80", 8);
// No frame in these tests contains 0xEE, so a buffer that still holds it was not written to.
const std::string kSentinel(8, '\xEE');

// Records of 16 zero bytes each, whose zero flag means nothing new. Five of them put the next
// record at offset 80, where the standard file keeps identifier 5.
std::string empty_records(size_t count) { return std::string(16 * count, '\0'); }

struct DumpCase {
  const char* label;
  bool extended;
  std::optional<std::string> file;  // nullopt: the file is missing
  uint32_t id;
  int result;
  std::string data;   // the caller's buffer afterwards (kSentinel: untouched)
  std::string after;  // the file afterwards
};

// Test names and failure messages show the label, not the bytes.
void PrintTo(const DumpCase& c, std::ostream* out) { *out << c.label; }

class CanDumpTest : public DeviceRootTest, public testing::WithParamInterface<DumpCase> {};

TEST_P(CanDumpTest, TakesOnlyANewFrameOfTheIdentifier) {
  const DumpCase& c = GetParam();
  const std::string path = c.extended ? device_test::extended_file() : device_test::standard_file();
  // A missing file and an empty one are separate cases: nullopt writes nothing, while an empty
  // string creates a file of length 0.
  if (c.file) device_test::write_file(path, *c.file);
  uint8_t data[8];
  std::memcpy(data, kSentinel.data(), 8);

  EXPECT_EQ(_CanDump(c.id, data, c.extended ? 1 : 0), c.result);
  // The whole buffer is compared because a taken frame delivers all 8 data bytes, whatever its
  // length says. A length of 0 therefore still fills the buffer, although the result is 0, as it
  // is when nothing is new.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 8), c.data);
  // read_file returns an empty string for a missing file too, so without this check the rows that
  // expect an empty file would pass even if none had been created.
  ASSERT_TRUE(device_test::file_exists(path));
  EXPECT_EQ(device_test::read_file(path), c.after);
}

// In the standard file the position is the identifier: record 5 starts at 16 * 5 = 80, and the id
// field inside it is ignored. Taking a frame changes its flag from 1 to 0 and leaves the other
// bytes alone. A record that is not there completely counts as nothing new: with 16 + 15 = 31
// bytes in the file, record 1 is one byte short.
INSTANTIATE_TEST_SUITE_P(
    Standard, CanDumpTest,
    testing::Values(
        DumpCase{"RecordAtSixteenTimesId", false,
                 empty_records(5) + record_bytes(1, 3, 0, kData3), 5, 3, kData3,
                 empty_records(5) + record_bytes(0, 3, 0, kData3)},
        DumpCase{"IdFieldNotConsulted", false,
                 empty_records(5) + record_bytes(1, 3, 0x7FF, kData3), 5, 3, kData3,
                 empty_records(5) + record_bytes(0, 3, 0x7FF, kData3)},
        DumpCase{"TakenRecordIsNothingNew", false,
                 empty_records(5) + record_bytes(0, 3, 0, kData3), 5, 0, kSentinel,
                 empty_records(5) + record_bytes(0, 3, 0, kData3)},
        DumpCase{"FlagOtherThanOneIsNothingNew", false, record_bytes(2, 3, 0, kData3), 0, 0,
                 kSentinel, record_bytes(2, 3, 0, kData3)},
        DumpCase{"RecordBeyondTheEnd", false, record_bytes(1, 3, 0, kData3), 9, 0, kSentinel,
                 record_bytes(1, 3, 0, kData3)},
        DumpCase{"FileEndsInsideTheRecord", false,
                 empty_records(1) + record_bytes(1, 3, 0, kData3).substr(0, 15), 1, 0, kSentinel,
                 empty_records(1) + record_bytes(1, 3, 0, kData3).substr(0, 15)},
        DumpCase{"ZeroLengthFrameIsStillTaken", false, record_bytes(1, 0, 0, kData8), 0, 0,
                 kData8, record_bytes(0, 0, 0, kData8)},
        DumpCase{"MissingFileIsCreatedEmpty", false, std::nullopt, 5, 0, kSentinel, ""},
        // 16 * 0x10000005 does not fit 32 bits; wrapped round it would be record 5.
        DumpCase{"OffsetAbove32BitsDoesNotWrap", false,
                 empty_records(5) + record_bytes(1, 3, 5, kData3), 0x10000005u, 0, kSentinel,
                 empty_records(5) + record_bytes(1, 3, 5, kData3)},
        DumpCase{"HighestIdentifier", false, record_bytes(1, 3, 0, kData3), 0xFFFFFFFFu, 0,
                 kSentinel, record_bytes(1, 3, 0, kData3)}),
    [](const testing::TestParamInfo<DumpCase>& tested) { return tested.param.label; });

// The extended file is searched from its start for a record with the wanted id and a flag of 1.
// Taken records of the same id are skipped, and of two new ones the first is taken and the second
// stays new. A part record at the end, here 12 of 16 bytes, is neither returned nor changed.
INSTANTIATE_TEST_SUITE_P(
    Extended, CanDumpTest,
    testing::Values(
        DumpCase{"SearchedById", true,
                 record_bytes(1, 2, 0x100, kData3) + record_bytes(1, 8, 0x18FF50E5, kData8),
                 0x18FF50E5, 8, kData8,
                 record_bytes(1, 2, 0x100, kData3) + record_bytes(0, 8, 0x18FF50E5, kData8)},
        DumpCase{"TakenRecordOfTheIdIsPassedOver", true,
                 record_bytes(0, 3, 0x1ABCDEF, kData3) + record_bytes(1, 8, 0x1ABCDEF, kData8),
                 0x1ABCDEF, 8, kData8,
                 record_bytes(0, 3, 0x1ABCDEF, kData3) + record_bytes(0, 8, 0x1ABCDEF, kData8)},
        DumpCase{"FirstNewRecordInFileOrder", true,
                 record_bytes(1, 3, 0x1ABCDEF, kData3) + record_bytes(1, 8, 0x1ABCDEF, kData8),
                 0x1ABCDEF, 3, kData3,
                 record_bytes(0, 3, 0x1ABCDEF, kData3) + record_bytes(1, 8, 0x1ABCDEF, kData8)},
        DumpCase{"NoRecordOfTheId", true, record_bytes(1, 3, 0x1ABCDEE, kData3), 0x1ABCDEF, 0,
                 kSentinel, record_bytes(1, 3, 0x1ABCDEE, kData3)},
        DumpCase{"TrailingPartRecordIgnored", true,
                 record_bytes(0, 3, 7, kData3) + record_bytes(1, 3, 7, kData3).substr(0, 12), 7, 0,
                 kSentinel,
                 record_bytes(0, 3, 7, kData3) + record_bytes(1, 3, 7, kData3).substr(0, 12)},
        DumpCase{"EmptyFile", true, std::string(), 7, 0, kSentinel, ""},
        DumpCase{"MissingFileIsCreatedEmpty", true, std::nullopt, 7, 0, kSentinel, ""}),
    [](const testing::TestParamInfo<DumpCase>& tested) { return tested.param.label; });

TEST_F(DeviceRootTest, ATakenFrameReadsAsNothingNewUntilTheReceiverStoresAnother) {
  const std::string path = device_test::standard_file();
  device_test::write_file(path, empty_records(5) + record_bytes(1, 3, 0, kData3));
  uint8_t data[8];
  ASSERT_EQ(_CanDump(5, data, 0), 3);
  // The first call filled the buffer, so it is reset here; otherwise the check below could not
  // tell an untouched buffer from one filled again.
  std::memcpy(data, kSentinel.data(), 8);
  EXPECT_EQ(_CanDump(5, data, 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 8), kSentinel);
  // Rewriting the file with the flag back at 1 plays the receiver storing a newer frame.
  device_test::write_file(path, empty_records(5) + record_bytes(1, 8, 0, kData8));
  EXPECT_EQ(_CanDump(5, data, 0), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 8), kData8);
}

// The receiver creates the file after _CanDump found it missing and before _CanDump creates it:
// creating it must not truncate the receiver's frame away.
TEST_F(DeviceRootTest, CreatingAMissingFileKeepsWhatTheReceiverWroteMeanwhile) {
  for (const bool extended : {false, true}) {
    const std::string path = extended ? device_test::extended_file() : device_test::standard_file();
    // Identifier 0 puts the standard record at offset 0, so the same one-record file serves both
    // formats.
    const uint32_t id = extended ? 0x1ABCDEF : 0;
    unlink(path.c_str());
    // The next open for update fails as if the file were missing, but leaves the file behind with
    // this frame in it. The setting is used up by that one open, so it is made anew for each
    // format.
    device_test::create_file_before_next_open(path, record_bytes(1, 3, id, kData3));
    uint8_t data[8];
    // The result is 3 and not 0: the same call that met the missing file has to go on and read the
    // frame that appeared meanwhile.
    EXPECT_EQ(_CanDump(id, data, extended), 3) << (extended ? "extended" : "standard");
    EXPECT_EQ(device_test::read_file(path), record_bytes(0, 3, id, kData3));
  }
}

}  // namespace
