#ifndef TOOLS_MUTATION_POINTS_MUTATION_RULES_H
#define TOOLS_MUTATION_POINTS_MUTATION_RULES_H

// What each construct is mutated to, in the fixed order in which its mutants are listed. The
// finder (point_finder.h) decides where a construct may be mutated; these rules say into what.

#include <string>
#include <string_view>
#include <vector>

#include "mutation_point.h"

namespace mutation_points {

struct Replacement {
  std::string text;
  MutationKind kind;
};

// The mutants of a binary or compound-assignment operator, by its spelling: arithmetic swaps
// (+ -, * /, % to /), boundaries (< <=, > >=), the other comparisons that make sense (the inverse
// and the reversed order; == and != only to each other) and && ||. Empty for operators that are
// not mutated (bitwise, shifts, assignment, comma).
std::vector<Replacement> operator_replacements(std::string_view op);

// Whether the operator does arithmetic (+ - * / % and their compound assignments): with a pointer
// operand only + and - compile, and only with the pointer on the left.
bool is_arithmetic(std::string_view op);
bool is_additive(std::string_view op);
// / % /= %=: their right operand must not become 0 (a constant division by zero is a warning).
bool is_division(std::string_view op);

// The integer literal's mutants, each written in the literal's own base with its own suffix:
// 0 to 1, 1 to 0, any other N to N + 1 and N - 1. Empty when the spelling is no integer literal
// that can be rewritten (a value that would leave 64 bits).
std::vector<std::string> literal_replacements(std::string_view spelling);

// The value of an integer literal's spelling, when it has one that fits 64 bits.
bool literal_value(std::string_view spelling, unsigned long long& value);

}  // namespace mutation_points

#endif
