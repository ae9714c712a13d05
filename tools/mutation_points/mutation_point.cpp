/*
 * Gives each MutationKind its output name, through a switch generated from the MUTATION_KINDS
 * list.
 */
#include "mutation_point.h"

namespace mutation_points {

const char* kind_name(MutationKind kind) {
  switch (kind) {
#define MUTATION_KIND_NAME(kind, name) \
  case MutationKind::kind:             \
    return name;
    MUTATION_KINDS(MUTATION_KIND_NAME)
#undef MUTATION_KIND_NAME
  }
  return "";
}

}  // namespace mutation_points
