/*
 * Turns libclang cursors into nodes with byte offsets and offers the lookups that tree walks are
 * built from. Children and top-level declarations both go through node_of, which decides whether a
 * node has a usable range; operator_between then uses those ranges to find a token in the source
 * map.
 */
#include "syntax_tree.h"

namespace mutation_points {

std::string take(CXString text) {
  const char* chars = clang_getCString(text);
  // The characters belong to the CXString, so they are copied before it is disposed; a null C
  // string becomes an empty one.
  std::string out = chars ? chars : "";
  clang_disposeString(text);
  return out;
}

Node node_of(const TranslationUnit& unit, CXCursor cursor) {
  Node node{cursor, clang_getCursorKind(cursor)};
  const CXSourceRange extent = clang_getCursorExtent(cursor);
  const CXSourceLocation begin = clang_getRangeStart(extent);
  const CXSourceLocation end = clang_getRangeEnd(extent);
  // Such a node keeps the range 0 to 0 with in_file false, but its cursor and kind stay valid, so
  // a walk can still descend through it.
  if (!unit.in_file(begin) || !unit.in_file(end)) return node;
  node.begin = TranslationUnit::offset_of(begin);
  node.end = TranslationUnit::offset_of(end);
  node.in_file = node.begin < node.end;
  return node;
}

std::vector<Node> children_of(const TranslationUnit& unit, CXCursor cursor) {
  std::vector<CXCursor> cursors;
  clang_visitChildren(
      cursor,
      [](CXCursor child, CXCursor, CXClientData data) {
        static_cast<std::vector<CXCursor>*>(data)->push_back(child);
        // Continue visits siblings without descending, so the result holds direct children alone.
        return CXChildVisit_Continue;
      },
      &cursors);
  std::vector<Node> nodes;
  nodes.reserve(cursors.size());
  for (const CXCursor& child : cursors) nodes.push_back(node_of(unit, child));
  return nodes;
}

std::string operator_between(const SourceMap& source, const Node& left, const Node& right) {
  if (!left.in_file || !right.in_file) return "";
  const size_t at = source.token_from(left.end);
  if (at == SourceMap::npos) return "";
  const Token& token = source.token(at);
  // In `a + b`, with `a` at [0, 1) and `b` at 4, the first token from offset 1 is `+`, ending at
  // 3, before `b`. A token that reaches past the right operand's start is not between the two.
  if (token.kind != TokenKind::Punctuation || token.end() > right.begin) return "";
  return token.spelling;
}

std::vector<Node> top_level_of(const TranslationUnit& unit) {
  std::vector<Node> out;
  for (const Node& top : children_of(unit, clang_getTranslationUnitCursor(unit.unit()))) {
    if (top.in_file && top.kind != CXCursor_MacroExpansion && top.kind != CXCursor_MacroDefinition &&
        top.kind != CXCursor_InclusionDirective) {
      out.push_back(top);
    }
  }
  return out;
}

}  // namespace mutation_points
