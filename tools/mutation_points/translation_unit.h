#ifndef TOOLS_MUTATION_POINTS_TRANSLATION_UNIT_H
#define TOOLS_MUTATION_POINTS_TRANSLATION_UNIT_H

// One source file parsed by libclang with its compile arguments, and its source map (tokens and
// macro expansions of the file itself).

#include <clang-c/Index.h>

#include <string>
#include <vector>

#include "source_map.h"

namespace mutation_points {

class TranslationUnit {
 public:
  // Parses `path` (absolute). The file whose code is looked at is `in` (absolute: `path` itself or
  // a header it includes), whose bytes are `text`. Throws ParseError with the diagnostics when the
  // file has errors or cannot be parsed, and NotIncluded when `in` is no file of the parse.
  // Compile arguments that clang does not know (another compiler's) are left out, and said in
  // notes().
  TranslationUnit(const std::string& path, const std::string& in, std::string text,
                  const std::vector<std::string>& compile_args);
  ~TranslationUnit();
  TranslationUnit(const TranslationUnit&) = delete;
  TranslationUnit& operator=(const TranslationUnit&) = delete;

  CXTranslationUnit unit() const { return unit_; }
  // Whether the location, or the invocation of the macro that it lies in, is in the file itself.
  bool in_file(CXSourceLocation location) const;
  // The byte offset of the location, or of the invocation of the macro it lies in.
  static uint32_t offset_of(CXSourceLocation location);
  const SourceMap& source() const { return source_; }
  // What the user should know of the parse that is no error, one line each (arguments left out).
  const std::string& notes() const { return notes_; }

 private:
  void map_tokens();
  void map_macro_expansions();

  CXIndex index_ = nullptr;
  CXTranslationUnit unit_ = nullptr;
  CXFile file_ = nullptr;
  SourceMap source_;
  std::string notes_;
};

struct ParseError {
  std::string diagnostics;  // one line a diagnostic, as the compiler prints them
};

struct NotIncluded {
  std::string file;
};

// The arguments libclang gets for a compile command's arguments: what only writes files (the
// output, the dependency outputs) and the source itself are left out, warnings are off (the
// finder is no compiler), and a header is parsed as C++ when the command compiles C++.
std::vector<std::string> parser_arguments(const std::string& path, const std::vector<std::string>& compile_args);

}  // namespace mutation_points

#endif
