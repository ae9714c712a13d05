#ifndef PANELSIM_REGISTERS_BULK_COPY_H
#define PANELSIM_REGISTERS_BULK_COPY_H

// Copies the bytes of a large register transfer. The library splits a large _GetMem or _SetMem
// into requests of 64000 bytes, and glibc copies sizes between about 2 KiB and the size of the
// cache with `rep movsb`, which some processors run far slower than glibc's own vector loop
// (about 25% slower on the AMD EPYC that CI runs on, where one 1 MiB memcpy takes the vector
// loop). On x86-64 these copies go through a loop of 64-byte blocks instead; elsewhere through
// memcpy. bench/panelsim_bench compares a 1 MiB _GetMem with one 1 MiB memcpy.

#include <cstddef>
#include <cstring>

namespace panelsim {

// Transfers of at least this many bytes are copied with bulk_copy().
constexpr size_t kBulkCopyBytes = 4096;

// Like memcpy: `to` and `from` do not overlap.
void bulk_copy(void* to, const void* from, size_t count);

// The bytes of one register transfer: the typed accessors' 2 or 4 in line, not through a library
// call; a large transfer with bulk_copy().
inline void copy_register_bytes(void* to, const void* from, size_t count) {
  switch (count) {
    case 2: std::memcpy(to, from, 2); break;
    case 4: std::memcpy(to, from, 4); break;
    default:
      if (count >= kBulkCopyBytes) {
        bulk_copy(to, from, count);
      } else {
        std::memcpy(to, from, count);
      }
      break;
  }
}

}  // namespace panelsim

#endif
