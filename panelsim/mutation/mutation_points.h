#ifndef PANELSIM_MUTATION_MUTATION_POINTS_H
#define PANELSIM_MUTATION_MUTATION_POINTS_H

// The mutation points of one source file, as panelsim-mutation-points finds them with a C/C++
// parser: each point one mutant, the bytes [offset, offset + length) replaced by `mutated`.
// panelsim itself links no parser; it runs the program from its own folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace panelsim::mutation {

struct MutationPoint {
  int line = 0;        // 1-based, of the first byte
  int column = 0;
  size_t offset = 0;
  size_t length = 0;
  std::string original;
  std::string mutated;
  std::string kind;    // arithmetic, relational, boundary, logical, negation, constant, removed_call, return
  std::string function;
};

// The environment variable that names another points program than the one beside panelsim
// (for the tests, before a parser is at hand).
inline constexpr const char* kPointsProgramVariable = "PANELSIM_MUTATION_POINTS";

// The points program: $PANELSIM_MUTATION_POINTS, else panelsim-mutation-points beside the
// running panelsim. Throws std::runtime_error, saying why and what to do, when it is not there.
std::filesystem::path points_program();

// Reads the program's JSON for `source` (whose text is `text`): every point checked against the
// text (its bytes are `original`, its line and column those of its offset). Throws
// std::runtime_error naming the source and the point that does not fit.
std::vector<MutationPoint> parse_points(const std::string& json, const std::filesystem::path& source,
                                        const std::string& text);

// `text` with `point` applied.
std::string mutated_text(const std::string& text, const MutationPoint& point);

}  // namespace panelsim::mutation

#endif
