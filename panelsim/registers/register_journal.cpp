#include "panelsim/registers/register_journal.h"

#include <algorithm>

namespace panelsim {

void RegisterJournal::before_write(const std::vector<uint8_t>& bytes, size_t offset, size_t length) {
  if (length == 0 || offset >= bytes.size()) return;
  const size_t last = (std::min(offset + length, bytes.size()) - 1) / kPageBytes;
  for (size_t page = offset / kPageBytes; page <= last; ++page) {
    if (pages_.count(page) != 0) continue;
    const size_t begin = page * kPageBytes;
    const size_t end = std::min(begin + kPageBytes, bytes.size());
    pages_.emplace(page, std::vector<uint8_t>(bytes.begin() + begin, bytes.begin() + end));
  }
}

}  // namespace panelsim
