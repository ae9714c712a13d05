/*
 * Cuts blocks by moving next_ upwards through reserved address space, which stays inaccessible
 * until allocate() opens the pages a block covers. Neighbouring blocks can share a page, so
 * blocks_on_edge_page_ counts the blocks on such pages, and release() hands one back only when its
 * count reaches zero. The destructor unmaps every reservation, which ends any block still held.
 */
#include "panelsim/data/address_arena.h"

#include <sys/mman.h>
#include <unistd.h>

namespace panelsim {
namespace {

constexpr size_t kAlignment = alignof(std::max_align_t);
// Address space taken from the system at a time; only the pages in use cost memory.
constexpr size_t kReservationBytes = sizeof(void*) >= 8 ? size_t{1} << 30 : size_t{1} << 24;

size_t round_up(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

AddressArena::AddressArena() : page_size_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {}

AddressArena::~AddressArena() {
  for (const Reservation& r : reservations_) munmap(reinterpret_cast<void*>(r.begin), r.size);
}

bool AddressArena::is_open_page(uintptr_t page) const {
  return next_ % page_size_ != 0 && page_of(next_) == page;
}

// Whatever is left of the old reservation is never handed out. A failed mmap changes nothing, so
// smaller blocks can still come from it.
bool AddressArena::reserve(size_t at_least) {
  const size_t size = round_up(at_least > kReservationBytes ? at_least : kReservationBytes,
                               page_size_);
  void* begin = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (begin == MAP_FAILED) return false;
  // The page that was open is closed now: it no longer waits for blocks.
  if (next_ % page_size_ != 0) {
    const uintptr_t open = page_of(next_);
    // Must come before the drop: end_ is page-aligned, so is_open_page() turns false and an empty
    // page can go back.
    next_ = end_;
    drop_page_if_empty(open);
  }
  reservations_.push_back({reinterpret_cast<uintptr_t>(begin), size});
  next_ = reinterpret_cast<uintptr_t>(begin);
  end_ = next_ + size;
  return true;
}

void* AddressArena::allocate(size_t bytes) {
  bytes = round_up(bytes == 0 ? 1 : bytes, kAlignment);
  if (bytes > end_ - next_ && !reserve(bytes)) return nullptr;
  const uintptr_t block = next_;
  const uintptr_t first = page_of(block);
  // With 4096-byte pages and 16-byte alignment, 200 bytes at page offset 4000 become 208 and end
  // at 4207, so two pages are opened and both count the block.
  const uintptr_t last = page_of(block + bytes - 1);
  if (mprotect(reinterpret_cast<void*>(first), last + page_size_ - first,
               PROT_READ | PROT_WRITE) != 0) {
    return nullptr;
  }
  next_ += bytes;
  ++blocks_on_edge_page_[first];
  if (last != first) ++blocks_on_edge_page_[last];
  return reinterpret_cast<void*>(block);
}

void AddressArena::release(void* block, size_t bytes) {
  if (block == nullptr) return;
  bytes = round_up(bytes == 0 ? 1 : bytes, kAlignment);
  const auto begin = reinterpret_cast<uintptr_t>(block);
  const uintptr_t first = page_of(begin);
  const uintptr_t last = page_of(begin + bytes - 1);
  if (last - first > page_size_) decommit(first + page_size_, last);  // the block's own pages
  if (--blocks_on_edge_page_[first] == 0) drop_page_if_empty(first);
  if (last != first && --blocks_on_edge_page_[last] == 0) drop_page_if_empty(last);
}

void AddressArena::drop_page_if_empty(uintptr_t page) {
  const auto it = blocks_on_edge_page_.find(page);
  if (it != blocks_on_edge_page_.end() && it->second != 0) return;
  if (it != blocks_on_edge_page_.end()) blocks_on_edge_page_.erase(it);
  // An empty open page keeps its memory because the next block starts in it; reserve() checks it
  // again on closing it.
  if (!is_open_page(page)) decommit(page, page + page_size_);
}

// Both bounds are page-aligned. MAP_FIXED replaces the pages in one step, leaving no gap for
// another mapping.
void AddressArena::decommit(uintptr_t begin, uintptr_t end) {
  // A fresh inaccessible mapping in place: the memory goes back, the addresses stay ours.
  mmap(reinterpret_cast<void*>(begin), end - begin, PROT_NONE,
       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
}

}  // namespace panelsim
