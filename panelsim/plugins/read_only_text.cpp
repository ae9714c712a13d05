/*
 * dl_iterate_phdr calls visit for the loaded objects in turn; Search carries the address in and
 * the answer out. An address inside no PT_LOAD segment leaves the answer at its initial false, so
 * heap and stack texts count as changeable.
 */
#include "panelsim/plugins/read_only_text.h"

#include <link.h>

#include <cstdint>

namespace panelsim {
namespace {

struct Search {
  uintptr_t address;
  bool read_only = false;
};

int visit(struct dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (search->address >= start && search->address < start + segment.p_memsz) {
      search->read_only = (segment.p_flags & PF_W) == 0;
      // A nonzero return ends the walk: the segment is found, writable or not.
      return 1;
    }
  }
  return 0;
}

}  // namespace

bool lies_in_read_only_data(const void* address) {
  Search search{reinterpret_cast<uintptr_t>(address)};
  dl_iterate_phdr(&visit, &search);
  return search.read_only;
}

}  // namespace panelsim
