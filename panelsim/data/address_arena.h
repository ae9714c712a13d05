#ifndef PANELSIM_DATA_ADDRESS_ARENA_H
#define PANELSIM_DATA_ADDRESS_ARENA_H

// Memory whose addresses are never given out twice while the arena lives, at constant cost per
// block: blocks are cut in rising order from address space reserved from the system, and a freed
// block's pages go back to the system but stay reserved (inaccessible), so that nothing else, of
// ours or anyone's, is ever placed there. The result tables use it, so that a table's address
// can serve as a handle that never names a later table.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace panelsim {

class AddressArena {
 public:
  AddressArena();
  ~AddressArena();
  AddressArena(const AddressArena&) = delete;
  AddressArena& operator=(const AddressArena&) = delete;

  // A block of `bytes` (at least 1), aligned for any object; nullptr when the system refuses
  // more address space.
  void* allocate(size_t bytes);
  // Gives back a block of allocate() with the size it was asked for.
  void release(void* block, size_t bytes);

 private:
  struct Reservation {
    uintptr_t begin;
    size_t size;
  };

  uintptr_t page_of(uintptr_t address) const { return address & ~(page_size_ - 1); }
  // The page that the next block starts inside of, if any: it stays usable when it empties.
  bool is_open_page(uintptr_t page) const;
  bool reserve(size_t at_least);
  void drop_page_if_empty(uintptr_t page);
  void decommit(uintptr_t begin, uintptr_t end);

  size_t page_size_;
  std::vector<Reservation> reservations_;
  uintptr_t next_ = 0;  // where the next block starts
  uintptr_t end_ = 0;   // the end of the current reservation
  // Blocks that touch each page which a block shares with another (its first and its last);
  // a page wholly inside one block is that block's alone.
  std::unordered_map<uintptr_t, uint32_t> blocks_on_edge_page_;
};

}  // namespace panelsim

#endif
