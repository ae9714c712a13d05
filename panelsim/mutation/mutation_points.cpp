/*
 * Finds the program that lists mutation points, checks the list it prints, and applies one point
 * to a source text. The caller runs the program between the first two steps and passes its JSON to
 * the parser with the text of the file the points are in. Each point must agree with that text in
 * offset, original wording, line and column, or the whole list is refused with a
 * std::runtime_error. Replacing text by offset relies on that check, so a point belongs only with
 * the text it was parsed against.
 */
#include "panelsim/mutation/mutation_points.h"

#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace panelsim::mutation {
namespace {

constexpr const char* kProgramName = "panelsim-mutation-points";

std::filesystem::path own_folder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

}  // namespace

std::filesystem::path points_program() {
  // A variable that is set but empty counts as unset, so the lookup falls through to the folder of
  // the running executable.
  if (const char* named = std::getenv(kPointsProgramVariable); named != nullptr && *named != '\0') {
    if (::access(named, X_OK) != 0) {
      throw std::runtime_error(std::string(kPointsProgramVariable) + "=" + named + ": no program there to run");
    }
    return std::filesystem::absolute(named);  // it runs in each source's build folder
  }
  const std::filesystem::path beside = own_folder() / kProgramName;
  if (::access(beside.c_str(), X_OK) != 0) {
    throw std::runtime_error(std::string("the mutation points program ") + kProgramName + " is not beside panelsim (" +
                             own_folder().string() + "): it is built only where libclang's C API is found " +
                             "(Debian's libclang-14-dev); install it and configure the build again");
  }
  return beside;
}

std::vector<MutationPoint> parse_points(const std::string& json, const std::filesystem::path& source,
                                        const std::string& text) {
  const std::string where = source.string() + ": " + kProgramName + ": ";
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(json);
  } catch (const nlohmann::json::exception& error) {
    throw std::runtime_error(where + "its output is no JSON (" + error.what() + ")");
  }
  if (!document.is_object() || document.value("version", 0) != 1 || !document.contains("points") ||
      !document["points"].is_array()) {
    throw std::runtime_error(where + "its output is not a points list of version 1");
  }
  std::vector<MutationPoint> points;
  for (const nlohmann::json& entry : document["points"]) {
    MutationPoint point;
    try {
      point.line = entry.at("line").get<int>();
      point.column = entry.at("column").get<int>();
      point.offset = entry.at("offset").get<size_t>();
      point.length = entry.at("length").get<size_t>();
      point.original = entry.at("original").get<std::string>();
      point.mutated = entry.at("mutated").get<std::string>();
      point.kind = entry.at("kind").get<std::string>();
      // The function name alone may be missing and is then empty; a missing key above throws.
      point.function = entry.value("function", "");
    } catch (const nlohmann::json::exception& error) {
      // Only accepted points are in the list, so its size plus one is the failing entry's
      // position, counted from 1.
      throw std::runtime_error(where + "point " + std::to_string(points.size() + 1) + ": " + error.what());
    }
    const std::string at = where + "the point at " + std::to_string(point.line) + ":" + std::to_string(point.column);
    if (point.offset + point.length > text.size() || text.compare(point.offset, point.length, point.original) != 0) {
      throw std::runtime_error(at + " says \"" + point.original + "\", which is not the text at offset " +
                               std::to_string(point.offset));
    }
    int line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < point.offset; ++i) {
      if (text[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    if (line != point.line || static_cast<int>(point.offset - line_start) + 1 != point.column) {
      throw std::runtime_error(at + ": offset " + std::to_string(point.offset) + " is at " + std::to_string(line) +
                               ":" + std::to_string(point.offset - line_start + 1));
    }
    points.push_back(point);
  }
  return points;
}

// Returns a changed copy and leaves the text as it was, so each mutant starts from the same
// original. With "a<b", offset 1, length 1 and "<=" the result is "a<=b". An offset beyond the end
// makes substr throw std::out_of_range.
std::string mutated_text(const std::string& text, const MutationPoint& point) {
  return text.substr(0, point.offset) + point.mutated + text.substr(point.offset + point.length);
}

}  // namespace panelsim::mutation
