/*
 * Saves the old bytes of register pages ahead of the writes that change them, and lists them
 * later. The caller announces each write with the whole area; pages already saved or left
 * unchanged are skipped and the others are copied. A page's slot in the number list also gives its
 * place in the blocks, so both must grow together.
 */
#include "panelsim/core/register_journal.h"

#include <algorithm>
#include <cstring>

namespace panelsim {

// Copies the blocks themselves, so page pointers taken from one journal do not refer to the other.
RegisterJournal::RegisterJournal(const RegisterJournal& other)
    : kept_(other.kept_), numbers_(other.numbers_), area_bytes_(other.area_bytes_) {
  for (const auto& block : other.blocks_) {
    blocks_.emplace_back(new uint8_t[kBlockBytes]);
    std::memcpy(blocks_.back().get(), block.get(), kBlockBytes);
  }
}

RegisterJournal& RegisterJournal::operator=(const RegisterJournal& other) {
  // Builds the copy first and then moves it in, so a failed allocation leaves this journal as it
  // was.
  if (this != &other) *this = RegisterJournal(other);
  return *this;
}

void RegisterJournal::keep(const std::vector<uint8_t>& bytes, size_t page) {
  // Rounds up: an area of 5000 bytes has 2 pages, the second holding 904 bytes.
  if (kept_.size() * kPageBytes < bytes.size()) kept_.resize((bytes.size() + kPageBytes - 1) / kPageBytes);
  area_bytes_ = bytes.size();
  const size_t slot = numbers_.size();
  // Slot 16 opens the second block; slot 17 then lies 4096 bytes into it.
  if (slot % kPagesPerBlock == 0) blocks_.emplace_back(new uint8_t[kBlockBytes]);  // not zero-filled
  const size_t begin = page * kPageBytes;
  const size_t size = std::min(kPageBytes, bytes.size() - begin);
  std::memcpy(blocks_.back().get() + (slot % kPagesPerBlock) * kPageBytes, bytes.data() + begin, size);
  numbers_.push_back(page);
  kept_[page] = true;
}

void RegisterJournal::before_write(const std::vector<uint8_t>& bytes, size_t offset,
                                   const uint8_t* incoming, size_t length) {
  if (length == 0 || offset >= bytes.size()) return;
  const size_t end = std::min(offset + length, bytes.size());
  for (size_t page = offset / kPageBytes; page * kPageBytes < end; ++page) {
    // A second copy would replace the original bytes with already changed ones.
    if (kept(page)) continue;
    const size_t from = std::max(offset, page * kPageBytes);
    const size_t to = std::min(end, (page + 1) * kPageBytes);
    if (incoming != nullptr && std::memcmp(bytes.data() + from, incoming + (from - offset), to - from) == 0) {
      continue;  // the write leaves this page as it is
    }
    keep(bytes, page);
  }
}

void RegisterJournal::before_write(const std::vector<uint8_t>& bytes, size_t offset, size_t length) {
  before_write(bytes, offset, nullptr, length);
}

std::vector<RegisterJournal::Page> RegisterJournal::pages() const {
  std::vector<Page> pages;
  pages.reserve(numbers_.size());
  for (size_t slot = 0; slot < numbers_.size(); ++slot) {
    const size_t number = numbers_[slot];
    // `old` points into the journal's blocks: keeping more pages does not move them, but
    // destroying or assigning the journal ends their life.
    pages.push_back(Page{number, blocks_[slot / kPagesPerBlock].get() + (slot % kPagesPerBlock) * kPageBytes,
                         std::min(kPageBytes, area_bytes_ - number * kPageBytes)});
  }
  std::sort(pages.begin(), pages.end(), [](const Page& a, const Page& b) { return a.number < b.number; });
  return pages;
}

}  // namespace panelsim
