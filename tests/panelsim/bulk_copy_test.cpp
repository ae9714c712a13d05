// The copy of large register transfers: every length and alignment comes out as memcpy's.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "panelsim/registers/bulk_copy.h"

namespace {

TEST(BulkCopy, CopiesEveryLengthAndAlignmentExactly) {
  std::vector<uint8_t> from(70000);
  // The pattern repeats after 256 bytes and neighbours differ, so a copy shifted by a few bytes
  // shows.
  for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint8_t>(i * 7 + 3);
  const size_t lengths[] = {0, 1, 15, 63, 64, 65, 127, 128, 4095, 4096, 4159, 64000, 65536 + 17};
  for (const size_t length : lengths) {
    for (size_t from_offset = 0; from_offset < 4; ++from_offset) {
      for (size_t to_offset = 0; to_offset < 4; ++to_offset) {
        // The 8 spare bytes leave up to 3 before the copy and at least 5 after it; they must keep
        // 0xEE, which reveals writes outside the range.
        std::vector<uint8_t> to(length + 8, 0xEE);
        panelsim::bulk_copy(to.data() + to_offset, from.data() + from_offset, length);
        std::vector<uint8_t> expected(length + 8, 0xEE);
        std::memcpy(expected.data() + to_offset, from.data() + from_offset, length);
        ASSERT_EQ(to, expected) << length << " bytes, offsets " << from_offset << "/" << to_offset;
      }
    }
  }
}

}  // namespace
