#ifndef TOOLS_MUTATION_POINTS_COMMAND_LINE_H
#define TOOLS_MUTATION_POINTS_COMMAND_LINE_H

//   panelsim-mutation-points [--functions NAME,NAME...] [--in FILE] SOURCE -- COMPILER-ARGS...
//
// --in FILE: the points of FILE, a header that SOURCE includes, instead of SOURCE's own.
// COMPILER-ARGS are the source's compile arguments without the compiler, the source and the
// output (-c, -o FILE).

#include <set>
#include <string>
#include <vector>

namespace mutation_points {

inline constexpr const char kProgram[] = "panelsim-mutation-points";
inline constexpr const char kUsage[] =
    "usage: panelsim-mutation-points [--functions NAME,NAME...] [--in FILE] SOURCE -- COMPILER-ARGS...";

struct CommandLine {
  std::set<std::string> functions;  // empty: every function
  std::string source;
  std::string in;                   // empty: SOURCE itself
  std::vector<std::string> compile_args;
  bool help = false;
};

struct CommandLineError {
  std::string message;
};

// Throws CommandLineError on bad arguments.
CommandLine parse_command_line(const std::vector<std::string>& args);

}  // namespace mutation_points

#endif
