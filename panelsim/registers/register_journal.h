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

  // For an area whose values live on a device (a Modbus device), whose bytes are the session's
  // copy of them: until a read or a write of the session reaches a byte, the copy's byte is no
  // value of the device's. A read that brings `incoming` for [offset, offset + length): the bytes
  // read before are kept as before_write() keeps them (a change that the session saw, logged for
  // nobody: no write of the panel's made it); the bytes read for the first time are the values
  // before, also in pages kept already. Call it before copying `incoming` there.
  void before_device_read(const std::vector<uint8_t>& bytes, size_t offset, const uint8_t* incoming, size_t length);
  // A write to the device: as before_write(), and the bytes that the session had not read are
  // marked: what the device held before them is not known.
  void before_device_write(const std::vector<uint8_t>& bytes, size_t offset, const uint8_t* incoming, size_t length);
  // Whether byte `offset` of a device's area was written before the session read it.
  bool written_unread(size_t offset) const { return offset < unread_written_.size() && unread_written_[offset]; }

  struct Page {
    size_t number;        // page number: its first byte is number * kPageBytes
    const uint8_t* old;   // the page's bytes before the first write that changed them
    size_t size;          // kPageBytes, or less for the last page of the area
  };
  // While `log` is set, the range of every write is appended to it as well (a write just after
  // the last one extends it), for the triggers that watch registers to look at after the run.
  void log_writes_to(std::vector<WrittenBytes>* log) { log_ = log; }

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
  // Keeps the pages of [offset, offset + length) in which `incoming` (null: not known) differs.
  void keep_changed(const std::vector<uint8_t>& bytes, size_t offset, const uint8_t* incoming, size_t length);
  // The kept copy of page `page`, or null when it is not kept.
  uint8_t* kept_page(size_t page);
  // Calls run(offset, length, learned) for each run of bytes of [offset, offset + length) that
  // the session had (or had not) learned from the device.
  template <typename Run>
  void each_run(size_t area_bytes, size_t offset, size_t length, Run run);
  // Marks [offset, offset + length) learned.
  void learn(size_t offset, size_t length);

  std::vector<bool> kept_;       // one bit a page of the area
  std::vector<size_t> numbers_;  // kept pages, in the order they were kept
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  size_t area_bytes_ = 0;
  std::vector<WrittenBytes>* log_ = nullptr;
  // A device's area only, one bit a byte: read or written by the session yet; written unread.
  std::vector<bool> learned_;
  std::vector<bool> unread_written_;
};

}  // namespace panelsim

#endif
