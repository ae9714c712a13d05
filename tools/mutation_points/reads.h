#ifndef TOOLS_MUTATION_POINTS_READS_H
#define TOOLS_MUTATION_POINTS_READS_H

// Where the file reads each of its local variables and parameters and each variable and function
// of internal linkage that it defines. A mutant that removes every read of one of them would
// leave it unused, which the compiler warns about (an error under -Werror): such a mutant keeps
// those reads, cast to void.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "syntax_tree.h"

namespace mutation_points {

class Reads {
 public:
  explicit Reads(const TranslationUnit& unit);

  // The offsets in [begin, end) of the reads of everything that is read nowhere else.
  std::vector<uint32_t> only_reads_in(uint32_t begin, uint32_t end) const;

 private:
  void walk(const Node& node, bool assigned_to);
  bool tracked(CXCursor declaration) const;

  const TranslationUnit& unit_;
  std::map<std::string, std::vector<uint32_t>> reads_;  // by the declaration's USR, in file order
};

}  // namespace mutation_points

#endif
