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

// A write's bytes: [offset, offset + length) of the area.
struct WrittenBytes {
  size_t offset = 0;
  size_t length = 0;
};

class RegisterJournal {
 public:
  static constexpr size_t kPageBytes = 4096;  // a whole number of elements of every size

  // A copy (a snapshot of the areas) keeps the pages but logs nothing.
  RegisterJournal() = default;
  RegisterJournal(const RegisterJournal& other) : pages_(other.pages_) {}
  RegisterJournal& operator=(const RegisterJournal& other) {
    pages_ = other.pages_;
    return *this;
  }

  // Keeps the pages of `bytes` that [offset, offset + length) falls in, unless kept already.
  // Call it before writing there.
  void before_write(const std::vector<uint8_t>& bytes, size_t offset, size_t length);

  // While `log` is set, the range of every write is appended to it as well (a write just after
  // the last one extends it), for the triggers that watch registers to look at after the run.
  void log_writes_to(std::vector<WrittenBytes>* log) { log_ = log; }

  // Page number -> the page's bytes before the first write (the last page may be shorter).
  const std::map<size_t, std::vector<uint8_t>>& pages() const { return pages_; }

 private:
  std::map<size_t, std::vector<uint8_t>> pages_;
  std::vector<WrittenBytes>* log_ = nullptr;
};

}  // namespace panelsim

#endif
