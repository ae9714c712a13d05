#ifndef TOOLS_MUTATION_POINTS_SOURCE_MAP_H
#define TOOLS_MUTATION_POINTS_SOURCE_MAP_H

// The source file as bytes, its tokens as the lexer sees them in the file (comments left out) and
// the stretches of it that are macro expansions (the invocations that the preprocessing record
// lists): what a point's exact position and text are read from, and what tells code written in
// the file from code a macro made, whose cursors libclang maps onto the macro's invocation.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mutation_points {

enum class TokenKind { Punctuation, Keyword, Identifier, Literal };

struct Token {
  uint32_t offset = 0;
  uint32_t length = 0;
  TokenKind kind = TokenKind::Punctuation;
  std::string spelling;
  uint32_t end() const { return offset + length; }
};

class SourceMap {
 public:
  explicit SourceMap(std::string text);

  const std::string& text() const { return text_; }
  std::string_view bytes(uint32_t offset, uint32_t length) const;
  // 1-based line and byte column of `offset`.
  std::pair<uint32_t, uint32_t> line_column(uint32_t offset) const;

  // Tokens in file order; macro expansions as the byte ranges of their invocations.
  void set_tokens(std::vector<Token> tokens);
  void add_macro_expansion(uint32_t begin, uint32_t end);

  // The index of the token that starts at `offset`, or npos.
  size_t token_at(uint32_t offset) const;
  // The index of the first token that starts at or after `offset`, or npos.
  size_t token_from(uint32_t offset) const;
  // The index of the `)` that closes the `(` at index `open`, or npos.
  size_t closing_paren(size_t open) const;
  const Token& token(size_t index) const { return tokens_[index]; }
  size_t token_count() const { return tokens_.size(); }

  // Whether [begin, end) is text of the file itself: no macro expansion reaches into it from
  // outside or holds it; an expansion that lies wholly inside is part of the text (a condition
  // that names a macro is negated whole).
  bool written_in_file(uint32_t begin, uint32_t end) const;

  static constexpr size_t npos = static_cast<size_t>(-1);

 private:
  std::string text_;
  std::vector<uint32_t> line_starts_;
  std::vector<Token> tokens_;
  std::vector<std::pair<uint32_t, uint32_t>> macro_expansions_;
};

}  // namespace mutation_points

#endif
