// The summary's register changes, from the pages that the runs wrote: old values as they were
// before the first write, pages cut at the end of an area, writes that put a value back.
#include <cstring>

#include <gtest/gtest.h>

#include "panelsim/cli/summary.h"
#include "panelsim/core/register_bank.h"

namespace {

using panelsim::RegisterArea;

void write_word(RegisterArea& area, uint32_t index, uint16_t value) {
  const size_t at = size_t{index} * 2;
  area.journal.before_write(area.bytes, at, reinterpret_cast<const uint8_t*>(&value), 2);
  std::memcpy(area.bytes.data() + at, &value, 2);
}

TEST(RegisterJournal, ChangesComeFromTheWrittenPagesWithTheirFirstValues) {
  panelsim::RegisterBank bank;
  RegisterArea area;
  area.name = "LW";
  area.element_count = 3000;  // 6000 bytes: one whole page and a short one
  area.bytes.assign(6000, 0);
  area.bytes[2 * 5] = 9;  // element 5 holds 9 before the runs
  bank.areas().push_back(area);
  RegisterArea& lw = bank.areas()[0];

  write_word(lw, 5, 1);
  write_word(lw, 5, 2);        // the old value stays the one before the first write
  write_word(lw, 7, 3);
  write_word(lw, 7, 0);        // put back: no change
  write_word(lw, 2999, 4);     // the last element, in the short page
  // One write across the page boundary (elements 2047 and 2048).
  const uint16_t pair[2] = {5, 6};
  lw.journal.before_write(lw.bytes, 2047 * 2, reinterpret_cast<const uint8_t*>(pair), 4);
  std::memcpy(lw.bytes.data() + 2047 * 2, pair, 4);

  ASSERT_EQ(lw.journal.pages().size(), 2u);
  EXPECT_EQ(lw.journal.pages()[1].number, 1u);
  EXPECT_EQ(lw.journal.pages()[1].size, 6000u - 4096u);
  const auto changes = panelsim::register_changes(bank);
  ASSERT_EQ(changes.size(), 4u);
  const uint32_t expected[][3] = {{5, 9, 2}, {2047, 0, 5}, {2048, 0, 6}, {2999, 0, 4}};
  for (size_t i = 0; i < changes.size(); ++i) {
    EXPECT_EQ(changes[i].area, "LW");
    EXPECT_EQ(changes[i].index, expected[i][0]) << i;
    EXPECT_EQ(changes[i].before, expected[i][1]) << i;
    EXPECT_EQ(changes[i].after, expected[i][2]) << i;
  }
}

// A write compared with what it replaces keeps only the pages it changes: writing a whole area
// back as it is keeps nothing, changing one element keeps its page.
TEST(RegisterJournal, KeepsOnlyThePagesAWriteChanges) {
  RegisterArea area;
  area.name = "LW";
  area.element_count = 5 * 2048;  // five pages
  area.bytes.assign(size_t{area.element_count} * 2, 7);
  std::vector<uint8_t> incoming = area.bytes;
  area.journal.before_write(area.bytes, 0, incoming.data(), incoming.size());
  EXPECT_EQ(area.journal.page_count(), 0u);
  incoming[3 * 4096 + 10] = 1;
  area.journal.before_write(area.bytes, 0, incoming.data(), incoming.size());
  std::memcpy(area.bytes.data(), incoming.data(), incoming.size());
  ASSERT_EQ(area.journal.page_count(), 1u);
  EXPECT_EQ(area.journal.pages()[0].number, 3u);
  EXPECT_EQ(area.journal.pages()[0].old[10], 7);
  // A copy of the area keeps its own journal.
  RegisterArea copy = area;
  EXPECT_EQ(copy.journal.pages()[0].old[10], 7);
  EXPECT_NE(copy.journal.pages()[0].old, area.journal.pages()[0].old);
}

}  // namespace
