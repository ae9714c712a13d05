#include "panelsim/plugins/resident_plugins.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>

namespace panelsim {
namespace {

struct Span {
  uintptr_t start, end;
};

struct Search {
  uintptr_t base = 0;  // the object's load address
  bool found = false;
  std::vector<Span> writable;
  Span relro{0, 0};
};

int find_segments(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  if (info->dlpi_addr != search->base || info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
  search->found = true;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    const uintptr_t start = info->dlpi_addr + header.p_vaddr;
    if (header.p_type == PT_LOAD && (header.p_flags & PF_W) != 0) {
      search->writable.push_back({start, start + header.p_memsz});
    } else if (header.p_type == PT_GNU_RELRO) {
      search->relro = {start, start + header.p_memsz};
    }
  }
  return 1;
}

// Copies bytes one word at a time through volatile pointers: a sanitized build poisons the
// redzones between a plug-in's globals, which neither an instrumented access nor the sanitizer's
// memcpy may touch, and a plain loop could be turned into a call of memcpy.
__attribute__((no_sanitize("address"))) void copy_bytes(unsigned char* to, const unsigned char* from, size_t size) {
  volatile unsigned char* out = to;
  const volatile unsigned char* in = from;
  for (size_t i = 0; i < size; ++i) out[i] = in[i];
}

}  // namespace

ResidentPlugins::~ResidentPlugins() {
  for (auto& [path, kept] : kept_) dlclose(kept.handle);
}

void* ResidentPlugins::take(const std::filesystem::path& path) {
  const auto it = kept_.find(path.string());
  if (it == kept_.end()) return nullptr;
  for (const Region& region : it->second.regions) {
    copy_bytes(reinterpret_cast<unsigned char*>(region.start), region.bytes.data(), region.bytes.size());
  }
  return it->second.handle;
}

bool ResidentPlugins::keep(const std::filesystem::path& path, void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return false;
  Search search;
  search.base = map->l_addr;
  dl_iterate_phdr(find_segments, &search);
  if (!search.found || search.writable.empty()) return false;
  // The loader makes whole pages of RELRO read-only: from the page of its start to the page of
  // its end, which it rounds down.
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const Span locked{search.relro.start & ~(page - 1), search.relro.end & ~(page - 1)};
  Kept kept{handle, {}};
  for (const Span& segment : search.writable) {
    Span spans[2] = {segment, {0, 0}};
    if (locked.end > locked.start && locked.start < segment.end && locked.end > segment.start) {
      spans[0] = {segment.start, std::max(segment.start, locked.start)};
      spans[1] = {std::min(segment.end, locked.end), segment.end};
    }
    for (const Span& span : spans) {
      if (span.end <= span.start) continue;
      Region region;
      region.start = span.start;
      region.bytes.resize(span.end - span.start);
      copy_bytes(region.bytes.data(), reinterpret_cast<const unsigned char*>(span.start), region.bytes.size());
      kept.regions.push_back(std::move(region));
    }
  }
  kept_[path.string()] = std::move(kept);
  return true;
}

}  // namespace panelsim
