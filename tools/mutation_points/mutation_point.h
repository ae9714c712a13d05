#ifndef TOOLS_MUTATION_POINTS_MUTATION_POINT_H
#define TOOLS_MUTATION_POINTS_MUTATION_POINT_H

#include <cstdint>
#include <string>

namespace mutation_points {

// What a mutant changes. The names are those of the program's output ("kind").
#define MUTATION_KINDS(X)      \
  X(Arithmetic, "arithmetic")  \
  X(Relational, "relational")  \
  X(Boundary, "boundary")      \
  X(Logical, "logical")        \
  X(Negation, "negation")      \
  X(Constant, "constant")      \
  X(RemovedCall, "removed_call") \
  X(Return, "return")

enum class MutationKind {
#define MUTATION_KIND_ENUM(kind, name) kind,
  MUTATION_KINDS(MUTATION_KIND_ENUM)
#undef MUTATION_KIND_ENUM
};

const char* kind_name(MutationKind kind);

// One mutant of a source file: the bytes [offset, offset + length) replaced by `mutated`.
// `original` is exactly those bytes; line and column (1-based, in bytes) are those of its first
// byte; `function` is the enclosing function's name, empty outside any function.
struct MutationPoint {
  uint32_t line = 0;
  uint32_t column = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
  std::string original;
  std::string mutated;
  MutationKind kind = MutationKind::Arithmetic;
  std::string function;
};

}  // namespace mutation_points

#endif
