/*
 * Reads a TOML file within a size bound and looks through its text before a parser gets it.
 * Opening accepts regular files only, reading stops one byte past the bound, and the refusal check
 * then tests size, dotted runs and characters in that order, reporting the first problem. The two
 * scans tell strings and comments from the rest but do not check the grammar, so text that passes
 * may still fail to parse. Both count columns in bytes.
 */
#include "panelsim/core/toml_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "panelsim/core/input_excerpt.h"

namespace panelsim {
namespace {

// Bytes from 0x80 up count as well, so names with non-ASCII characters are measured as parts too.
bool is_bare(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || static_cast<unsigned char>(c) >= 0x80;
}

// A cursor that keeps line and column in step with the offset, which holds because every move goes
// through advance(). peek() may be called only while done() is false.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool done() const { return at_ >= text_.size(); }
  char peek() const { return text_[at_]; }
  // Near the end the slice is shorter than `what`, so the comparison fails without reading past
  // the text.
  bool starts_with(std::string_view what) const { return text_.substr(at_, what.size()) == what; }
  TextPosition position() const { return position_; }

  // Stops at the end of the text, so a caller may ask for more than is left, as skip_string() does
  // after a final backslash.
  void advance(size_t count = 1) {
    for (; count > 0 && !done(); --count, ++at_) {
      if (text_[at_] == '\n') {
        ++position_.line;
        position_.column = 1;
      } else {
        ++position_.column;
      }
    }
  }
  void skip_comment() {
    while (!done() && peek() != '\n') advance();
  }
  void skip_bare() {
    while (!done() && is_bare(peek())) advance();
  }
  // A string of any of the four kinds, quotes included; an unterminated one runs to the end.
  void skip_string() {
    const char quote = peek();
    const bool basic = quote == '"';
    const std::string_view triple = basic ? "\"\"\"" : "'''";
    // An empty string "" is not mistaken for a triple quote: its first quote opens it and the
    // second closes it in the loop.
    const bool multi_line = starts_with(triple);
    advance(multi_line ? 3 : 1);
    while (!done()) {
      if (basic && peek() == '\\') {
        // Takes the escaped character along, so \" does not close the string. Literal strings have
        // no escapes, hence the test for `basic`.
        advance(2);
      } else if (multi_line ? starts_with(triple) : peek() == quote) {
        advance(multi_line ? 3 : 1);
        while (multi_line && !done() && peek() == quote) advance();  // """a"""" ends in a quote
        return;
      } else if (!multi_line && peek() == '\n') {
        // Leaves the line break to the caller, so a missing quote hides only the rest of its line.
        return;
      } else {
        advance();
      }
    }
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
  TextPosition position_;
};

}  // namespace

// A part extends the run only if a dot came since the previous part; otherwise it starts a new run
// at 1. With `max_parts` 2, "a.b.c" counts 1, 2, 3 and returns the position of "a". Signs such as
// '=' or '[' end the run.
std::optional<TextPosition> find_long_dotted_run(std::string_view text, size_t max_parts) {
  Scanner scanner(text);
  bool in_run = false, after_dot = false;
  size_t parts = 0;
  TextPosition start;
  while (!scanner.done()) {
    const char c = scanner.peek();
    if (c == '#') {
      scanner.skip_comment();
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      scanner.advance();  // "a . b" is one key of two parts
    } else if (c == '.') {
      // A dot with no part before it joins nothing, so ".a" starts a run at "a".
      after_dot = in_run;
      scanner.advance();
    } else if (is_bare(c) || c == '"' || c == '\'') {
      if (in_run && after_dot) {
        if (++parts > max_parts) return start;
      } else {
        in_run = true;
        parts = 1;
        start = scanner.position();
      }
      after_dot = false;
      if (is_bare(c)) {
        scanner.skip_bare();
      } else {
        scanner.skip_string();
      }
    } else {
      in_run = after_dot = false;
      scanner.advance();
    }
  }
  return std::nullopt;
}

bool toml_misreads_code_point(char32_t c) {
  // toml++ 3.3, is_non_ascii_horizontal_whitespace: blocks of 0x3FA code points from U+00A0; a
  // clear bit of the mask is a block that it goes on to look at, and it has a case only for
  // blocks 5 and 7. U+00A0, U+3000 and U+FEFF it tests before.
  constexpr uint64_t kBlocksOutside = 0x7FFFFFFFFFFFF75Eull;
  if (c < 0xA1 || c > 0xFEFE || c == 0x3000) return false;
  // The range test above keeps the block at 63 or less, so the shift is defined. U+00E9 is in
  // block 0, whose bit is clear: misread. U+4E00 is in block 19, whose bit is set: read correctly.
  const uint64_t block = (static_cast<uint64_t>(c) - 0xA0) / 0x3FA;
  if ((kBlocksOutside >> block) & 1) return false;
  return block != 5 && block != 7;
}

namespace {

// The code point of the UTF-8 sequence at `text[at]`; `valid` is false for a byte that starts no
// valid sequence (the parser reports those itself).
struct Decoded {
  char32_t code = 0;
  bool valid = false;
};

// `at` must lie inside the text. C3 A9 gives 3 << 6 | 0x29, which is U+00E9.
Decoded decode(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  size_t length = 0;
  char32_t code = 0;
  if (first < 0x80) return {first, true};
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
    code = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    code = first & 0x0F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    code = first & 0x07;
  } else {
    return {};
  }
  if (at + length > text.size()) return {};
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  return {code, true};
}

// Pads to at least four digits, as U+00E9 is usually written.
std::string hex_digits(char32_t code) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(code));
  return digits;
}

}  // namespace

// Looks for two things: a non-ASCII byte outside strings and comments, and a misread character
// behind a backslash in a multi-line basic string. Elsewhere in strings and comments such
// characters are passed over.
std::optional<MisreadCharacter> find_misread_character(std::string_view text) {
  size_t at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;  // a byte-order mark
  TextPosition position;
  // Columns count bytes, so after a byte-order mark the text starts at column 4.
  position.column = at + 1;
  const auto step = [&](size_t count) {
    for (; count > 0 && at < text.size(); --count, ++at) {
      if (text[at] == '\n') {
        ++position.line;
        position.column = 1;
      } else {
        ++position.column;
      }
    }
  };
  const auto starts = [&](std::string_view what) { return text.substr(at, what.size()) == what; };
  const auto misread_here = [&](const char* where) -> std::optional<MisreadCharacter> {
    // A backslash may be the last byte, and decode() needs one to look at.
    if (at >= text.size()) return std::nullopt;
    const Decoded d = decode(text, at);
    if (!d.valid || !toml_misreads_code_point(d.code)) return std::nullopt;
    return MisreadCharacter{position, "U+" + hex_digits(d.code) + " " + where +
                                          " in a multi-line string, which the TOML parser misreads: "
                                          "write it as \\u" + hex_digits(d.code)};
  };
  while (at < text.size()) {
    const char c = text[at];
    if (c == '#') {
      while (at < text.size() && text[at] != '\n') step(1);
    } else if (c == '"' || c == '\'') {
      const bool basic = c == '"';
      const std::string_view triple = basic ? "\"\"\"" : "'''";
      const bool multi_line = starts(triple);
      step(multi_line ? 3 : 1);
      while (at < text.size()) {
        if (basic && text[at] == '\\') {
          step(1);
          if (!multi_line) {
            step(1);
            continue;
          }
          if (auto found = misread_here("right after a backslash")) return found;
          // A line-ending backslash: the parser skips the whitespace and line breaks after it and
          // tests the first other character.
          size_t look = at;
          while (look < text.size() && (text[look] == ' ' || text[look] == '\t' || text[look] == '\r')) ++look;
          if (look < text.size() && text[look] == '\n') {
            while (look < text.size() &&
                   (text[look] == ' ' || text[look] == '\t' || text[look] == '\r' || text[look] == '\n')) {
              ++look;
            }
            // Goes through step() so that the skipped line breaks are counted.
            step(look - at);
            if (auto found = misread_here("first after a line-ending backslash")) return found;
            // The character reached may be a closing quote or another backslash, so the loop
            // examines it afresh.
            continue;
          }
          // Passes the escaped character, so a quote behind a backslash is not taken for the start
          // of the closing three.
          step(1);
        } else if (multi_line ? starts(triple) : text[at] == c) {
          step(multi_line ? 3 : 1);
          while (multi_line && at < text.size() && text[at] == c) step(1);  // """a"""" ends in a quote
          break;
        } else if (!multi_line && text[at] == '\n') {
          break;
        } else {
          step(1);
        }
      }
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      const Decoded d = decode(text, at);
      char byte[8];
      // The inner cast keeps a byte such as 0xC3 from being sign-extended to eight digits.
      std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
      return MisreadCharacter{position, (d.valid ? "U+" + hex_digits(d.code) : std::string("byte ") + byte) +
                                            " outside a string or comment: TOML allows characters "
                                            "other than ASCII only in strings and comments"};
    } else {
      step(1);
    }
  }
  return std::nullopt;
}

std::optional<TextRefusal> refusal_before_parsing(std::string_view text, const std::string& what,
                                                  size_t max_bytes, size_t max_parts) {
  // Comes first, so the scans below run only on text within the bound.
  if (text.size() > max_bytes) {
    return TextRefusal{std::nullopt, what + " holds more than " + std::to_string(max_bytes) +
                                         " bytes, the most it may hold"};
  }
  if (const auto at = find_long_dotted_run(text, max_parts)) {
    return TextRefusal{at, "a dotted key or table header of more than " + std::to_string(max_parts) +
                               " parts (names joined by '.')"};
  }
  if (auto misread = find_misread_character(text)) return TextRefusal{misread->at, misread->message};
  return std::nullopt;
}

// Judges the opened descriptor, not the path, so the file that was checked is the one that gets
// read. The branches that set `*problem` after the open all fall through to the close.
int open_regular_file(const std::filesystem::path& file, const std::string& what, std::string* problem) {
  // O_NONBLOCK: opening a FIFO for reading would wait for a writer.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *problem = file.string() + ": cannot open the " + what + ": " + std::strerror(errno);
    return -1;
  }
  struct stat st{};
  // Clearing the flags removes O_NONBLOCK, which was wanted for the open alone; later reads should
  // wait for data.
  if (::fstat(fd, &st) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
    *problem = file.string() + ": cannot open the " + what + ": " + std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    *problem = file.string() + ": is a folder, not a " + what;
  } else if (!S_ISREG(st.st_mode)) {
    const char* kind = S_ISFIFO(st.st_mode)                          ? "a FIFO"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                       : S_ISSOCK(st.st_mode)                       ? "a socket"
                                                                     : "not a file";
    *problem = file.string() + ": is not a regular file (" + kind + "), so it cannot be the " + what;
  } else {
    // Ownership passes to the caller, who has to close it.
    return fd;
  }
  ::close(fd);
  return -1;
}

TextRead read_bounded_text(const std::filesystem::path& file, const std::string& what, size_t max_bytes) {
  // An empty file leaves both members empty, so success shows in `problem`, not in `text`.
  TextRead read;
  const int fd = open_regular_file(file, what, &read.problem);
  if (fd < 0) return read;
  // By chunks up to one byte past the bound (which tells a file over it), so that a small file
  // costs its size, not the bound: the bound of a scenario file is 16 MiB.
  char chunk[64 * 1024];
  while (read.text.size() <= max_bytes) {
    // With a bound of 100000 the first read asks for 65536 bytes and, if that is filled, the
    // second for 34465, making 100001 at most.
    const size_t wanted = std::min(sizeof chunk, max_bytes + 1 - read.text.size());
    const ssize_t n = ::read(fd, chunk, wanted);
    // A signal arrived before any data was read; the read is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      // Drops what was read so far, so a partial text is not returned beside a problem.
      read.text.clear();
      read.problem = file.string() + ": cannot read the " + what;
      return read;
    }
    if (n == 0) break;  // the end of the file
    read.text.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return read;
}

// No quotes are put around the description; one over the limit ends in dots and its full size in
// bytes.
std::string parse_error_text(std::string_view description) {
  constexpr size_t kDescriptionCharacters = 200;
  return bounded_text(description, kDescriptionCharacters);
}

}  // namespace panelsim
