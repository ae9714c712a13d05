#ifndef TOOLS_MUTATION_POINTS_POINTS_JSON_H
#define TOOLS_MUTATION_POINTS_POINTS_JSON_H

// The program's output: one JSON object, {"version": 1, "file": ..., "points": [...]}, a point a
// line.

#include <string>
#include <vector>

#include "mutation_point.h"

namespace mutation_points {

inline constexpr int kOutputVersion = 1;

std::string points_json(const std::string& file, const std::vector<MutationPoint>& points);

}  // namespace mutation_points

#endif
