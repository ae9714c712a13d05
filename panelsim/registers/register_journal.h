#ifndef PANELSIM_REGISTER_JOURNAL_H
#define PANELSIM_REGISTER_JOURNAL_H

// The bytes of a register area as they were before the runs wrote them, kept page by page for
// the pages that were written: the summary lists what the runs changed without holding a second
// copy of every area (an area may be hundreds of megabytes, a run touches a few elements).

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace panelsim {

class RegisterJournal {
 public:
  static constexpr size_t kPageBytes = 4096;  // a whole number of elements of every size

  // Keeps the pages of `bytes` that [offset, offset + length) falls in, unless kept already.
  // Call it before writing there.
  void before_write(const std::vector<uint8_t>& bytes, size_t offset, size_t length);

  // Page number -> the page's bytes before the first write (the last page may be shorter).
  const std::map<size_t, std::vector<uint8_t>>& pages() const { return pages_; }

 private:
  std::map<size_t, std::vector<uint8_t>> pages_;
};

}  // namespace panelsim

#endif
