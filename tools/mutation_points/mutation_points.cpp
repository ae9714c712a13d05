// panelsim-mutation-points: lists the mutation points of one C or C++ source file as JSON, from
// libclang's syntax tree of the file compiled with its own arguments (docs/scenarios.md,
// "Mutation points"). Status 0 with the points on stdout; 1 when the file does not parse (the
// diagnostics on stderr, nothing on stdout); 2 on bad arguments.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "command_line.h"
#include "point_finder.h"
#include "points_json.h"
#include "translation_unit.h"

namespace {

constexpr int kParseFailed = 1;
constexpr int kBadArguments = 2;

int bad_arguments(const std::string& message) {
  std::cerr << mutation_points::kProgram << ": " << message << "\n" << mutation_points::kUsage << "\n";
  return kBadArguments;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mutation_points;
  CommandLine line;
  try {
    line = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const CommandLineError& error) {
    return bad_arguments(error.message);
  }
  if (line.help) {
    std::cout << kUsage << "\n";
    return 0;
  }
  const std::string path = std::filesystem::absolute(line.source).lexically_normal().string();
  if (!std::filesystem::is_regular_file(path)) {
    return bad_arguments("cannot read " + line.source + ": " +
                         (std::filesystem::exists(path) ? "not a readable file" : "no such file"));
  }
  // The file whose points are listed: SOURCE, or the header of --in.
  const std::string shown = line.in.empty() ? line.source : line.in;
  const std::string in = line.in.empty() ? path : std::filesystem::absolute(line.in).lexically_normal().string();
  std::ifstream file(in, std::ios::binary);
  if (!file || std::filesystem::is_directory(in)) {
    return bad_arguments((line.in.empty() ? "cannot read " : "--in: cannot read ") + shown + ": " +
                         (std::filesystem::exists(in) ? "not a readable file" : "no such file"));
  }
  std::ostringstream text;
  text << file.rdbuf();
  try {
    const TranslationUnit unit(path, in, text.str(), line.compile_args);
    if (!unit.notes().empty()) std::cerr << kProgram << ": " << unit.notes();
    const FoundPoints found = find_points(unit, line.functions);
    for (const std::string& name : line.functions) {
      if (found.functions.count(name) == 0) {
        std::cerr << kProgram << ": --functions: " << shown << " defines no function " << name << "\n";
      }
    }
    std::cout << points_json(in, found.points);
  } catch (const ParseError& error) {
    std::cerr << error.diagnostics;
    return kParseFailed;
  } catch (const NotIncluded&) {
    return bad_arguments("--in " + line.in + ": " + line.source + " does not include it");
  }
  return 0;
}
