/*
 * Makes one mutant per finder point, in a scratch folder numbered after the point, and builds one
 * syntax-check command for it. The commands are collected first and then run a few at a time; a
 * result that is not zero becomes a line of the returned list. Points, commands and results are
 * matched by index alone, so no point may be skipped while the commands are built. The scratch
 * folder has to live until the runs are over.
 */
#include "mutants.h"

#include <filesystem>
#include <thread>

#include "run_program.h"

namespace mutation_points_test {

// Offset and length count bytes of the unmutated text, so each mutant starts from the original: in
// "a < b", offset 2, length 1 and "<=" give "a <= b". An empty replacement deletes the bytes.
std::string apply(const std::string& text, const nlohmann::json& point) {
  const size_t offset = point.at("offset").get<size_t>();
  const size_t length = point.at("length").get<size_t>();
  return text.substr(0, offset) + point.at("mutated").get<std::string>() + text.substr(offset + length);
}

std::vector<std::string> mutants_that_do_not_compile(const MutatedFile& file, const nlohmann::json& points) {
  const std::string text = read_file(file.file);
  const ScratchFolder scratch;
  std::vector<std::vector<std::string>> commands;
  for (size_t i = 0; i < points.size(); ++i) {
    const std::string folder = scratch.path() + "/" + std::to_string(i);
    std::vector<std::string> command = {file.compiler};
    if (file.include_spelling.empty()) {
      // The copy of the source finds the headers beside the original as the original does.
      const std::string copy = folder + "/" + std::filesystem::path(file.file).filename().string();
      write_file(copy, apply(text, points[i]));
      command.insert(command.end(), file.arguments.begin(), file.arguments.end());
      command.insert(command.end(), {"-iquote", std::filesystem::path(file.file).parent_path().string(),
                                     "-fsyntax-only", copy});
    } else {
      // The mutated header is found first, under the name the source includes.
      write_file(folder + "/" + file.include_spelling, apply(text, points[i]));
      command.push_back("-I" + folder);
      command.insert(command.end(), file.arguments.begin(), file.arguments.end());
      command.insert(command.end(), {"-fsyntax-only", file.compiled});
    }
    commands.push_back(command);
  }
  // hardware_concurrency() may return 0 when the count is unknown, and the outer max turns that
  // into 1. Two cores give 2 compilers at once, eight give 3.
  const size_t parallel = std::max(1u, std::min(3u, std::thread::hardware_concurrency()));
  const std::vector<Finished> results = run_programs(commands, parallel);
  std::vector<std::string> failures;
  for (size_t i = 0; i < results.size(); ++i) {
    if (results[i].status == 0) continue;
    const nlohmann::json& point = points[i];
    failures.push_back(file.file + ":" + std::to_string(point.at("line").get<int>()) + ":" +
                       std::to_string(point.at("column").get<int>()) + ": " +
                       point.at("original").get<std::string>() + " -> " + point.at("mutated").get<std::string>() +
                       ": " + results[i].err.substr(0, 600));
  }
  return failures;
}

std::string lines(const std::vector<std::string>& failures) {
  std::string out;
  for (const std::string& failure : failures) out += failure + "\n";
  return out;
}

}  // namespace mutation_points_test
