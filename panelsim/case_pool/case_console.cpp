/*
 * Buffers what a case prints and writes it to a descriptor, picking out the debug lines on the
 * way. Characters gather in the put area of `Passage` until it fills or is flushed, then go
 * through `pass_on`, which scans them for lines before writing them. The scan keeps its state
 * between calls, so a line may arrive in pieces. Asking for the debug lines flushes first, because
 * text still in the buffer has not been scanned.
 */
#include "panelsim/case_pool/case_console.h"

#include <algorithm>
#include <cstring>

#include "panelsim/scenario/whole_transfers.h"

namespace panelsim::scenario {
namespace {

constexpr char kDebugPrefix[] = "debug ";
// `sizeof` counts the terminating null, hence 7 - 1 = 6.
constexpr size_t kDebugPrefixBytes = sizeof kDebugPrefix - 1;
constexpr size_t kLineLimit = kKeptDebugBytes + kDebugPrefixBytes;  // of a line held

}  // namespace

CaseConsole::Passage::Passage(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }

CaseConsole::Passage::int_type CaseConsole::Passage::overflow(int_type c) {
  // Empties the buffer, so there is room for `c` below.
  sync();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize CaseConsole::Passage::xsputn(const char* bytes, std::streamsize count) {
  const auto size = static_cast<size_t>(count);
  if (size <= static_cast<size_t>(epptr() - pptr())) {
    std::memcpy(pptr(), bytes, size);
    pbump(static_cast<int>(size));
    return count;
  }
  // Buffered bytes go out first, which keeps the output in order.
  sync();
  pass_on(bytes, size);  // larger than the buffer: no copy
  return count;
}

int CaseConsole::Passage::sync() {
  pass_on(pbase(), static_cast<size_t>(pptr() - pbase()));
  setp(buffer_, buffer_ + sizeof buffer_);
  return 0;
}

// A runner that has gone takes nothing: the process ends with it, and what is lost is its own.
void CaseConsole::Passage::pass_on(const char* bytes, size_t count) {
  if (count == 0) return;
  note_lines(bytes, count);
  write_all(fd_, bytes, count);
}

void CaseConsole::Passage::note_lines(const char* bytes, size_t count) {
  while (count > 0) {
    const char* newline = static_cast<const char*>(std::memchr(bytes, '\n', count));
    const size_t part = newline == nullptr ? count : static_cast<size_t>(newline - bytes);
    if (!line_is_other_) {
      // Only the prefix and a debug line's text are held, and no more than may be kept.
      line_.append(bytes, std::min(part, kLineLimit - std::min(line_.size(), kLineLimit)));
      // Compares as much of the prefix as has arrived: "deb" stays a candidate, and a following
      // "ug x" completes "debug x", whose text is "x".
      const size_t compared = std::min(line_.size(), kDebugPrefixBytes);
      if (line_.compare(0, compared, kDebugPrefix, compared) != 0) {
        line_is_other_ = true;
        line_.clear();
      }
    }
    if (newline == nullptr) return;
    end_line();
    bytes += part + 1;
    count -= part + 1;
  }
}

void CaseConsole::Passage::end_line() {
  if (!line_is_other_ && line_.size() >= kDebugPrefixBytes) {
    const size_t text = line_.size() - kDebugPrefixBytes;
    // Once one line is dropped, later ones are only counted, even if they would fit, so the kept
    // lines are the first ones without gaps.
    if (debug_not_kept_ == 0 && debug_bytes_ + text <= kKeptDebugBytes) {
      debug_.push_back(line_.substr(kDebugPrefixBytes));
      debug_bytes_ += text;
    } else {
      ++debug_not_kept_;
    }
  }
  line_.clear();
  line_is_other_ = false;
}

std::vector<std::string> CaseConsole::Passage::debug_lines() const {
  std::vector<std::string> lines = debug_;
  // A last line without its end counts as written so far.
  if (!line_is_other_ && line_.size() >= kDebugPrefixBytes && debug_not_kept_ == 0) {
    lines.push_back(line_.substr(kDebugPrefixBytes));
  }
  if (debug_not_kept_ > 0) {
    lines.push_back("(" + std::to_string(debug_not_kept_) + " more debug lines, past the " +
                    std::to_string(kKeptDebugBytes >> 10) + " KiB that a case keeps)");
  }
  return lines;
}

// The base is built before `passage_`, so it starts without a buffer; `rdbuf` then attaches it and
// clears the error state.
CaseConsole::CaseConsole(int fd) : std::ostream(nullptr), passage_(fd) { rdbuf(&passage_); }

// The stream buffer's own destructor does not flush, so the remaining bytes are sent here.
CaseConsole::~CaseConsole() { passage_.pubsync(); }

std::vector<std::string> CaseConsole::debug_lines() {
  flush();
  return passage_.debug_lines();
}

}  // namespace panelsim::scenario
