#include "points_json.h"

#include <nlohmann/json.hpp>

namespace mutation_points {

namespace {

// Source bytes that are no UTF-8 (a Latin-1 string literal) cannot travel in JSON as they are:
// they become U+FFFD.
std::string dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string points_json(const std::string& file, const std::vector<MutationPoint>& points) {
  std::string out = "{\"version\": " + std::to_string(kOutputVersion) + ", \"file\": " +
                    dump(nlohmann::ordered_json(file)) + ", \"points\": [";
  for (size_t i = 0; i < points.size(); ++i) {
    const MutationPoint& point = points[i];
    nlohmann::ordered_json entry;
    entry["line"] = point.line;
    entry["column"] = point.column;
    entry["offset"] = point.offset;
    entry["length"] = point.length;
    entry["original"] = point.original;
    entry["mutated"] = point.mutated;
    entry["kind"] = kind_name(point.kind);
    entry["function"] = point.function;
    out += (i == 0 ? "\n  " : ",\n  ") + dump(entry);
  }
  out += points.empty() ? "]}\n" : "\n]}\n";
  return out;
}

}  // namespace mutation_points
