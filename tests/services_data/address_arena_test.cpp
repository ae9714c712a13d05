// The memory behind result-table handles: addresses that never come back, and pages that go back
// to the system when their blocks are freed.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <vector>

#include "panelsim/data/address_arena.h"

namespace {

using panelsim::AddressArena;

// Whether the page holding `address` is in memory.
bool resident(const void* address) {
  const auto page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t page = reinterpret_cast<uintptr_t>(address) & ~(page_size - 1);
  unsigned char in_core = 0;
  if (mincore(reinterpret_cast<void*>(page), page_size, &in_core) != 0) {
    // Not mapped at all (ENOMEM), as qemu-arm reports a page given back: not in memory either.
    EXPECT_EQ(errno, ENOMEM);
    return false;
  }
  return (in_core & 1) != 0;
}

TEST(AddressArena, NoAddressIsGivenOutTwiceWhateverIsFreed) {
  AddressArena arena;
  std::set<void*> seen;
  const size_t sizes[] = {1, 24, 4096, 5000, 70000, 16};
  for (int round = 0; round < 200; ++round) {
    std::vector<std::pair<void*, size_t>> blocks;
    for (size_t size : sizes) {
      void* block = arena.allocate(size);
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
      ASSERT_TRUE(seen.insert(block).second) << "round " << round << ", size " << size;
      std::memset(block, 0x5a, size);  // all of it is writable
      blocks.emplace_back(block, size);
    }
    for (const auto& [block, size] : blocks) arena.release(block, size);
  }
}

TEST(AddressArena, AFreedBlockGivesItsPagesBackButANeighboursStay) {
  AddressArena arena;
  constexpr size_t kBig = 1 << 20;
  auto* small = static_cast<char*>(arena.allocate(64));
  auto* big = static_cast<char*>(arena.allocate(kBig));
  auto* after = static_cast<char*>(arena.allocate(64));
  std::memset(small, 1, 64);
  std::memset(big, 2, kBig);
  std::memset(after, 3, 64);
  ASSERT_TRUE(resident(big + kBig / 2));
  arena.release(big, kBig);
  EXPECT_FALSE(resident(big + kBig / 2));
  // The pages that the big block shared with its neighbours keep their contents.
  EXPECT_EQ(small[63], 1);
  EXPECT_EQ(after[0], 3);
  arena.release(small, 64);
  arena.release(after, 64);
}

}  // namespace
