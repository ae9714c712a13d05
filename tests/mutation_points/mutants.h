#ifndef TESTS_MUTATION_POINTS_MUTANTS_H
#define TESTS_MUTATION_POINTS_MUTANTS_H

// Mutants made from the finder's points and compiled as the build compiles their file.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace mutation_points_test {

// A file to mutate and how it is compiled: a source by itself, or a header through a source
// that includes it as `include_spelling` (found through one of the -I folders of the arguments).
struct MutatedFile {
  std::string file;
  std::string compiled;          // the source compiled: `file` itself, or a source including it
  std::string include_spelling;  // for a header: its path as the source's #include names it
  std::string compiler;
  std::vector<std::string> arguments;  // without the compiler, the source and the output
};

// The file's text with the point applied.
std::string apply(const std::string& text, const nlohmann::json& point);

// The points whose mutant does not compile (the build's warnings and -Werror included; checked
// with -fsyntax-only), each as "file:line:column: original -> mutated: the compiler's first
// lines"; empty when all compile.
std::vector<std::string> mutants_that_do_not_compile(const MutatedFile& file, const nlohmann::json& points);

// The failures one a line, for a test's message.
std::string lines(const std::vector<std::string>& failures);

}  // namespace mutation_points_test

#endif
