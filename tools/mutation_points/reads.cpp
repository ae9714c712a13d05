/*
 * Indexes, once at construction, where the file reads each declaration it tracks, then answers
 * range queries from that index. The constructor walks the top-level nodes recursively, carrying
 * down whether the current expression is the target of a plain assignment, and files each
 * remaining name under its declaration's USR. The query compares the first and last offset of each
 * sorted list with the range.
 */
#include "reads.h"

#include <algorithm>

namespace mutation_points {

Reads::Reads(const TranslationUnit& unit) : unit_(unit) {
  for (const Node& top : top_level_of(unit)) walk(top, false);
  // The walk follows the tree, not the text; only_reads_in takes front and back as the lowest and
  // highest offsets, so the lists must be sorted.
  for (auto& entry : reads_) std::sort(entry.second.begin(), entry.second.end());
}

bool Reads::tracked(CXCursor declaration) const {
  const CXCursorKind kind = clang_getCursorKind(declaration);
  const CXLinkageKind linkage = clang_getCursorLinkage(declaration);
  // A name with external linkage may also be read from other translation units, so the reads seen
  // here could not prove it unused.
  const bool variable = (kind == CXCursor_VarDecl || kind == CXCursor_ParmDecl) &&
                        (linkage == CXLinkage_NoLinkage || linkage == CXLinkage_Internal);
  const bool function = kind == CXCursor_FunctionDecl && linkage == CXLinkage_Internal;
  return (variable || function) && unit_.in_file(clang_getCursorLocation(declaration));
}

// A name on the left of `=` (itself, or the array or object whose element or member is assigned)
// is set there, not read: the compiler's "set but not used".
void Reads::walk(const Node& node, bool assigned_to) {
  if (node.kind == CXCursor_DeclRefExpr && !assigned_to) {
    const CXCursor declaration = clang_getCursorReferenced(node.cursor);
    const CXSourceLocation at = clang_getCursorLocation(node.cursor);
    if (!clang_Cursor_isNull(declaration) && unit_.in_file(at) && tracked(declaration)) {
      reads_[take(clang_getCursorUSR(declaration))].push_back(TranslationUnit::offset_of(at));
    }
  }
  const std::vector<Node> children = children_of(unit_, node.cursor);
  for (size_t i = 0; i < children.size(); ++i) {
    bool child_assigned = false;
    switch (node.kind) {
      case CXCursor_BinaryOperator:
        // In `a[i] = v` the flag passes from the subscript to `a` alone: `i` and `v` count as
        // reads. With `a += v`, `a` is read too.
        child_assigned = i == 0 && children.size() == 2 &&
                         operator_between(unit_.source(), children[0], children[1]) == "=";
        break;
      case CXCursor_ArraySubscriptExpr:
      case CXCursor_MemberRefExpr:
        child_assigned = i == 0 && assigned_to;
        break;
      case CXCursor_ParenExpr:
      case CXCursor_UnexposedExpr:
        child_assigned = assigned_to;
        break;
      default:
        break;
    }
    walk(children[i], child_assigned);
  }
}

std::vector<uint32_t> Reads::only_reads_in(uint32_t begin, uint32_t end) const {
  std::vector<uint32_t> out;
  for (const auto& entry : reads_) {
    const std::vector<uint32_t>& reads = entry.second;
    // With reads at 40 and 75, the range [30, 80) yields both and [30, 60) yields neither, since
    // the read at 75 keeps the name used.
    if (!reads.empty() && reads.front() >= begin && reads.back() < end) {
      out.insert(out.end(), reads.begin(), reads.end());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace mutation_points
