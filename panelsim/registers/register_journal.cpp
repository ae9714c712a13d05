/*
 * Keeps copies of an area's pages from before they first changed, so that a later comparison can
 * tell what was altered. The before_ methods have to be called while the area still holds its old
 * bytes. Copies sit in blocks in the order in which they were kept, and numbers_ gives the page of
 * each slot. For device areas learned_ marks bytes already read or written, which separates a real
 * change from a first look at the device.
 */
#include "panelsim/registers/register_journal.h"

#include <algorithm>
#include <cstring>

namespace panelsim {

// The blocks are copied byte for byte, so the two journals share no page memory. The log pointer
// is not taken over.
RegisterJournal::RegisterJournal(const RegisterJournal& other)
    : kept_(other.kept_),
      numbers_(other.numbers_),
      area_bytes_(other.area_bytes_),
      learned_(other.learned_),
      unread_written_(other.unread_written_) {
  for (const auto& block : other.blocks_) {
    blocks_.emplace_back(new uint8_t[kBlockBytes]);
    std::memcpy(blocks_.back().get(), block.get(), kBlockBytes);
  }
}

// The target keeps its own log: a copy never logs.
RegisterJournal& RegisterJournal::operator=(const RegisterJournal& other) {
  if (this == &other) return *this;
  std::vector<WrittenBytes>* const log = log_;
  *this = RegisterJournal(other);
  log_ = log;
  return *this;
}

// Requires a page that begins inside the area and is not kept yet; a second call would add another
// copy under the same number.
void RegisterJournal::keep(const std::vector<uint8_t>& bytes, size_t page) {
  if (kept_.size() * kPageBytes < bytes.size()) kept_.resize((bytes.size() + kPageBytes - 1) / kPageBytes);
  area_bytes_ = bytes.size();
  const size_t slot = numbers_.size();
  // A new block is added whenever the last one is full. Existing blocks stay where they are, so
  // pointers into them survive later calls.
  if (slot % kPagesPerBlock == 0) blocks_.emplace_back(new uint8_t[kBlockBytes]);  // not zero-filled
  const size_t begin = page * kPageBytes;
  const size_t size = std::min(kPageBytes, bytes.size() - begin);
  std::memcpy(blocks_.back().get() + (slot % kPagesPerBlock) * kPageBytes, bytes.data() + begin, size);
  numbers_.push_back(page);
  kept_[page] = true;
}

// Keeps the touched pages that are not kept yet and would change. A null `incoming` means that the
// new bytes are unknown, and then each of them is kept.
void RegisterJournal::keep_changed(const std::vector<uint8_t>& bytes, size_t offset, const uint8_t* incoming,
                                   size_t length) {
  const size_t end = std::min(offset + length, bytes.size());
  for (size_t page = offset / kPageBytes; page * kPageBytes < end; ++page) {
    if (kept(page)) continue;
    const size_t from = std::max(offset, page * kPageBytes);
    const size_t to = std::min(end, (page + 1) * kPageBytes);
    if (incoming != nullptr && std::memcmp(bytes.data() + from, incoming + (from - offset), to - from) == 0) {
      continue;  // the write leaves this page as it is
    }
    keep(bytes, page);
  }
}

void RegisterJournal::before_write(const std::vector<uint8_t>& bytes, size_t offset,
                                   const uint8_t* incoming, size_t length) {
  if (length == 0 || offset >= bytes.size()) return;
  if (log_ != nullptr) {
    // Writes that overlap the last entry or continue it extend that entry: after {10, 4}, a write
    // of 2 bytes at 14 makes it {10, 6}.
    if (!log_->empty() && log_->back().offset <= offset && offset <= log_->back().offset + log_->back().length) {
      log_->back().length = std::max(log_->back().length, offset + length - log_->back().offset);
    } else {
      log_->push_back({offset, length});
    }
  }
  keep_changed(bytes, offset, incoming, length);
}

void RegisterJournal::before_write(const std::vector<uint8_t>& bytes, size_t offset, size_t length) {
  before_write(bytes, offset, nullptr, length);
}

uint8_t* RegisterJournal::kept_page(size_t page) {
  if (!kept(page)) return nullptr;
  // A device's area is at most 32 pages (65536 registers): a search is short.
  const size_t slot = static_cast<size_t>(std::find(numbers_.begin(), numbers_.end(), page) - numbers_.begin());
  return blocks_[slot / kPagesPerBlock].get() + (slot % kPagesPerBlock) * kPageBytes;
}

// Splits a range into stretches with the same learned flag: flags 1 1 0 0 give two calls, of 2
// learned and 2 unlearned bytes.
template <typename Run>
void RegisterJournal::each_run(size_t area_bytes, size_t offset, size_t length, Run run) {
  // A different area size discards all that was learned.
  if (learned_.size() != area_bytes) learned_.assign(area_bytes, false);
  const size_t end = std::min(offset + length, area_bytes);
  for (size_t from = offset; from < end;) {
    const bool learned = learned_[from];
    size_t to = from;
    while (to < end && learned_[to] == learned) ++to;
    run(from, to - from, learned);
    from = to;
  }
}

void RegisterJournal::learn(size_t offset, size_t length) {
  for (size_t i = offset; i < offset + length && i < learned_.size(); ++i) learned_[i] = true;
}

void RegisterJournal::before_device_read(const std::vector<uint8_t>& bytes, size_t offset, const uint8_t* incoming,
                                         size_t length) {
  if (length == 0 || offset >= bytes.size()) return;
  // Learned bytes go first, since a change in them may keep a page whose unlearned bytes are still
  // placeholders. If a read changes learned byte 0 and unlearned byte 1, this pass keeps the page
  // and the next puts the device's byte 1 into the copy, so only byte 0 counts as changed.
  each_run(bytes.size(), offset, length, [&](size_t from, size_t count, bool learned) {
    if (learned) keep_changed(bytes, from, incoming + (from - offset), count);
  });
  // Then the first reads, into the pages kept by now: what the device holds is the value before.
  each_run(bytes.size(), offset, length, [&](size_t from, size_t count, bool learned) {
    if (learned) return;
    for (size_t page = from / kPageBytes; page * kPageBytes < from + count; ++page) {
      uint8_t* old = kept_page(page);
      if (old == nullptr) continue;
      const size_t begin = std::max(from, page * kPageBytes);
      const size_t end = std::min(from + count, (page + 1) * kPageBytes);
      std::memcpy(old + (begin - page * kPageBytes), incoming + (begin - offset), end - begin);
    }
  });
  learn(offset, length);
}

void RegisterJournal::before_device_write(const std::vector<uint8_t>& bytes, size_t offset, const uint8_t* incoming,
                                          size_t length) {
  if (length == 0 || offset >= bytes.size()) return;
  before_write(bytes, offset, incoming, length);
  each_run(bytes.size(), offset, length, [&](size_t from, size_t count, bool learned) {
    if (learned) return;
    if (unread_written_.size() != bytes.size()) unread_written_.assign(bytes.size(), false);
    // Marks bytes that were written before any read had shown their value.
    for (size_t i = from; i < from + count; ++i) unread_written_[i] = true;
    keep_changed(bytes, from, nullptr, count);  // kept even if it stays: its value before is not known
  });
  // Comes last, because the passes above need the flags as they were before this write.
  learn(offset, length);
}

// Sorted by page number, as slots follow the order of first change. The last page of an area may
// be shorter than the rest. The pointers lead into the journal's own blocks, so it must outlive
// the result.
std::vector<RegisterJournal::Page> RegisterJournal::pages() const {
  std::vector<Page> pages;
  pages.reserve(numbers_.size());
  for (size_t slot = 0; slot < numbers_.size(); ++slot) {
    const size_t number = numbers_[slot];
    pages.push_back(Page{number, blocks_[slot / kPagesPerBlock].get() + (slot % kPagesPerBlock) * kPageBytes,
                         std::min(kPageBytes, area_bytes_ - number * kPageBytes)});
  }
  std::sort(pages.begin(), pages.end(), [](const Page& a, const Page& b) { return a.number < b.number; });
  return pages;
}

}  // namespace panelsim
