#ifndef TOOLS_MUTATION_POINTS_SYNTAX_TREE_H
#define TOOLS_MUTATION_POINTS_SYNTAX_TREE_H

// libclang's cursors as the finder walks them: each with its byte range in the file.

#include <clang-c/Index.h>

#include <string>
#include <vector>

#include "translation_unit.h"

namespace mutation_points {

// A cursor with its byte range in the file, known when both ends lie in the file (code from a
// macro maps to the macro's invocation).
struct Node {
  CXCursor cursor;
  CXCursorKind kind;
  uint32_t begin = 0;
  uint32_t end = 0;
  bool in_file = false;
};

Node node_of(const TranslationUnit& unit, CXCursor cursor);
std::vector<Node> children_of(const TranslationUnit& unit, CXCursor cursor);
// The file's own declarations at the top (no preprocessing entities, nothing of a header).
std::vector<Node> top_level_of(const TranslationUnit& unit);

// The operator token between two operands, as written in the file; empty when none is there.
// libclang 14's C API tells no binary operator's kind (clang_getCursorBinaryOperatorKind came in a
// later release): the operator is the first token after the left operand, and it must end before
// the right one begins.
std::string operator_between(const SourceMap& source, const Node& left, const Node& right);

// The text of a libclang string, which it frees.
std::string take(CXString text);

}  // namespace mutation_points

#endif
