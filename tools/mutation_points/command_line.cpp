/*
 * Turns the arguments into a CommandLine in one pass from left to right, which ends at `--`, and
 * throws CommandLineError at the first argument that does not fit. What follows `--` is copied
 * unread as the compile arguments.
 */
#include "command_line.h"

namespace mutation_points {

namespace {

void add_functions(const std::string& list, CommandLine& line) {
  size_t begin = 0;
  while (true) {
    const size_t comma = list.find(',', begin);
    // For "a,b" the first round takes "a" and the second, from index 2, takes "b"; "a,,b" and "a,"
    // reach an empty name and throw.
    const std::string name = list.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
    if (name.empty()) throw CommandLineError{"--functions '" + list + "': an empty function name"};
    line.functions.insert(name);
    if (comma == std::string::npos) return;
    begin = comma + 1;
  }
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "-h" || arg == "--help") {
      // Returns before the SOURCE check, so help needs no other argument.
      line.help = true;
      return line;
    }
    if (arg == "--functions") {
      if (i + 1 >= args.size()) throw CommandLineError{"--functions needs a list of names"};
      add_functions(args[++i], line);
    } else if (arg.rfind("--functions=", 0) == 0) {
      add_functions(arg.substr(12), line);
    } else if (arg == "--in" || arg.rfind("--in=", 0) == 0) {
      if (arg == "--in" && i + 1 >= args.size()) throw CommandLineError{"--in needs a file (a header that SOURCE includes)"};
      if (!line.in.empty()) throw CommandLineError{"one --in FILE only"};
      line.in = arg == "--in" ? args[++i] : arg.substr(5);
      if (line.in.empty()) throw CommandLineError{"--in needs a file (a header that SOURCE includes)"};
    } else if (!arg.empty() && arg[0] == '-') {
      throw CommandLineError{"unknown option '" + arg + "' (compile arguments go after --)"};
    } else if (!line.source.empty()) {
      throw CommandLineError{"one SOURCE only, got '" + line.source + "' and '" + arg +
                             "' (compile arguments go after --)"};
    } else {
      line.source = arg;
    }
  }
  if (line.source.empty()) throw CommandLineError{"no SOURCE given"};
  // After `--` the index stands on the first compile argument; without it the loop ended at
  // args.size() and the list is empty.
  line.compile_args.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return line;
}

}  // namespace mutation_points
