#ifndef PANELSIM_REGISTER_JOURNAL_H
#define PANELSIM_REGISTER_JOURNAL_H

// The bytes of a register area as they were before the runs wrote them, kept page by page for
// the pages that the writes changed: the summary lists what the runs changed without holding a
// second copy of every area (an area may be hundreds of megabytes, a run touches a few elements).
// A write is compared with what it replaces first, so a write that changes little costs a
// comparison and keeps little; which pages are kept is one bit a page, and kept pages lie in
// blocks of 16 (64 KiB), not in a tree node and an allocation each.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace panelsim {

class RegisterJournal {
 public:
  static constexpr size_t kPageBytes = 4096;  // a whole number of elements of every size

  RegisterJournal() = default;
  RegisterJournal(const RegisterJournal& other);
  RegisterJournal& operator=(const RegisterJournal& other);
  RegisterJournal(RegisterJournal&&) = default;
  RegisterJournal& operator=(RegisterJournal&&) = default;

  // Keeps the pages of `bytes` that [offset, offset + length) falls in and in which `incoming`
  // (the `length` bytes about to be written there) differs from them, unless kept already. Call
  // it before writing there.
  void before_write(const std::vector<uint8_t>& bytes, size_t offset, const uint8_t* incoming,
                    size_t length);
  // The same for a write whose bytes are not known yet: keeps every page it falls in.
  void before_write(const std::vector<uint8_t>& bytes, size_t offset, size_t length);

  struct Page {
    size_t number;        // page number: its first byte is number * kPageBytes
    const uint8_t* old;   // the page's bytes before the first write that changed them
    size_t size;          // kPageBytes, or less for the last page of the area
  };
  // The kept pages in the order of their numbers.
  std::vector<Page> pages() const;
  size_t page_count() const { return numbers_.size(); }
  // Bytes held for kept pages (whole blocks).
  size_t held_bytes() const { return blocks_.size() * kBlockBytes; }

 private:
  static constexpr size_t kPagesPerBlock = 16;  // 64 KiB: served from the heap, not mapped anew
  static constexpr size_t kBlockBytes = kPagesPerBlock * kPageBytes;

  bool kept(size_t page) const { return page < kept_.size() && kept_[page]; }
  void keep(const std::vector<uint8_t>& bytes, size_t page);

  std::vector<bool> kept_;       // one bit a page of the area
  std::vector<size_t> numbers_;  // kept pages, in the order they were kept
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  size_t area_bytes_ = 0;
};

}  // namespace panelsim

#endif
