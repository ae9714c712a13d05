#ifndef TOOLS_MUTATION_POINTS_POINT_FINDER_H
#define TOOLS_MUTATION_POINTS_POINT_FINDER_H

// Walks a parsed file's syntax tree and lists its mutation points: only code written in the file
// itself (not in an included header, not in a macro's text or arguments, not in code the
// preprocessor left out) and only where the mutant still compiles. Compile-time contexts (case
// labels, static assertions, array bounds, template arguments, bit-field widths) and unevaluated
// ones (sizeof) get no points: their mutants would not compile or could not differ.

#include <set>
#include <string>
#include <vector>

#include "mutation_point.h"
#include "translation_unit.h"

namespace mutation_points {

struct FoundPoints {
  std::vector<MutationPoint> points;   // in offset order, then in the order of their mutations
  std::set<std::string> functions;     // the functions that the file defines
};

// The points of `unit`'s file; those of the named functions alone when `functions` is not empty.
FoundPoints find_points(const TranslationUnit& unit, const std::set<std::string>& functions);

}  // namespace mutation_points

#endif
