/*
 * Answers position questions about one source text by searching tables sorted by offset. Line
 * starts are computed from the text at construction, while tokens and macro expansions are handed
 * in afterwards; until then token lookups give npos and no expansion rules a range out.
 */
#include "source_map.h"

#include <algorithm>

namespace mutation_points {

SourceMap::SourceMap(std::string text) : text_(std::move(text)) {
  line_starts_.push_back(0);
  for (size_t i = 0; i < text_.size(); ++i) {
    if (text_[i] == '\n') line_starts_.push_back(static_cast<uint32_t>(i + 1));
  }
}

std::string_view SourceMap::bytes(uint32_t offset, uint32_t length) const {
  return std::string_view(text_).substr(offset, length);
}

std::pair<uint32_t, uint32_t> SourceMap::line_column(uint32_t offset) const {
  const auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  const size_t line = static_cast<size_t>(after - line_starts_.begin());
  return {static_cast<uint32_t>(line), offset - line_starts_[line - 1] + 1};
}

void SourceMap::set_tokens(std::vector<Token> tokens) { tokens_ = std::move(tokens); }

void SourceMap::add_macro_expansion(uint32_t begin, uint32_t end) {
  macro_expansions_.emplace_back(begin, end);
}

size_t SourceMap::token_from(uint32_t offset) const {
  // The binary search relies on set_tokens having received the tokens in ascending offset order.
  const auto found = std::lower_bound(tokens_.begin(), tokens_.end(), offset,
                                      [](const Token& token, uint32_t at) { return token.offset < at; });
  return found == tokens_.end() ? npos : static_cast<size_t>(found - tokens_.begin());
}

size_t SourceMap::token_at(uint32_t offset) const {
  const size_t index = token_from(offset);
  return index != npos && tokens_[index].offset == offset ? index : npos;
}

size_t SourceMap::closing_paren(size_t open) const {
  // Counting begins at `open` itself, which must be a `(`: in `((a) b)` the depth runs 1, 2, 1, 0,
  // and the last `)` is returned.
  int depth = 0;
  for (size_t i = open; i < tokens_.size(); ++i) {
    if (tokens_[i].kind != TokenKind::Punctuation) continue;
    if (tokens_[i].spelling == "(") ++depth;
    if (tokens_[i].spelling == ")" && --depth == 0) return i;
  }
  return npos;
}

bool SourceMap::written_in_file(uint32_t begin, uint32_t end) const {
  if (begin > end || end > text_.size()) return false;
  for (const auto& [macro_begin, macro_end] : macro_expansions_) {
    // For [10, 20), an expansion at [20, 24) is disjoint and one at [12, 15) or exactly [10, 20)
    // is inside; [5, 12) and [5, 25) are neither, so the range is refused.
    const bool disjoint = macro_end <= begin || macro_begin >= end;
    const bool inside = macro_begin >= begin && macro_end <= end;
    if (!disjoint && !inside) return false;
  }
  return true;
}

}  // namespace mutation_points
