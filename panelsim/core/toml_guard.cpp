#include "panelsim/core/toml_guard.h"

#include <algorithm>
#include <fstream>

#include "panelsim/core/input_excerpt.h"

namespace panelsim {
namespace {

bool is_bare(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || static_cast<unsigned char>(c) >= 0x80;
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool done() const { return at_ >= text_.size(); }
  char peek() const { return text_[at_]; }
  bool starts_with(std::string_view what) const { return text_.substr(at_, what.size()) == what; }
  TextPosition position() const { return position_; }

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
    const bool multi_line = starts_with(triple);
    advance(multi_line ? 3 : 1);
    while (!done()) {
      if (basic && peek() == '\\') {
        advance(2);
      } else if (multi_line ? starts_with(triple) : peek() == quote) {
        advance(multi_line ? 3 : 1);
        while (multi_line && !done() && peek() == quote) advance();  // """a"""" ends in a quote
        return;
      } else if (!multi_line && peek() == '\n') {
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

std::optional<TextRefusal> refusal_before_parsing(std::string_view text, const std::string& what,
                                                  size_t max_bytes, size_t max_parts) {
  if (text.size() > max_bytes) {
    return TextRefusal{std::nullopt, what + " holds more than " + std::to_string(max_bytes) +
                                         " bytes, the most it may hold"};
  }
  if (const auto at = find_long_dotted_run(text, max_parts)) {
    return TextRefusal{at, "a dotted key or table header of more than " + std::to_string(max_parts) +
                               " parts (names joined by '.')"};
  }
  return std::nullopt;
}

TextRead read_bounded_text(const std::filesystem::path& file, const std::string& what, size_t max_bytes) {
  TextRead read;
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) {
    read.problem = file.string() + ": is a folder, not a " + what;
    return read;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    read.problem = file.string() + ": cannot open the " + what;
    return read;
  }
  // By chunks up to one byte past the bound (which tells a file over it), so that a small file
  // costs its size, not the bound: the bound of a scenario file is 16 MiB.
  char chunk[64 * 1024];
  while (read.text.size() <= max_bytes) {
    const size_t wanted = std::min(sizeof chunk, max_bytes + 1 - read.text.size());
    in.read(chunk, static_cast<std::streamsize>(wanted));
    if (in.bad()) {
      read.text.clear();
      read.problem = file.string() + ": cannot read the " + what;
      return read;
    }
    read.text.append(chunk, static_cast<size_t>(in.gcount()));
    if (static_cast<size_t>(in.gcount()) < wanted) break;  // the end of the file
  }
  return read;
}

std::string parse_error_text(std::string_view description) {
  constexpr size_t kDescriptionCharacters = 200;
  return bounded_text(description, kDescriptionCharacters);
}

}  // namespace panelsim
