/*
 * Parses a source with libclang and prepares the source map for one chosen file of that parse,
 * either the main file or something it included. The compile arguments are first reduced to what a
 * parse needs; the constructor then parses, at most twice, turns remaining errors into exceptions,
 * and resolves the chosen file. Tokens and macro expansions are mapped last, because they depend
 * on that file handle. The object owns the libclang index and unit from then on.
 */
#include "translation_unit.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace mutation_points {

namespace {

std::string take(CXString text) {
  const char* chars = clang_getCString(text);
  std::string out = chars ? chars : "";
  clang_disposeString(text);
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size is checked first because the unsigned subtraction would wrap around for a text
  // shorter than the suffix.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

TokenKind token_kind(CXTokenKind kind) {
  switch (kind) {
    case CXToken_Keyword:
      return TokenKind::Keyword;
    case CXToken_Identifier:
      return TokenKind::Identifier;
    case CXToken_Literal:
      return TokenKind::Literal;
    // Comment tokens would land here as well, but map_tokens drops them before asking for a kind.
    default:
      return TokenKind::Punctuation;
  }
}

// Whether `file` is the main file or one that the parse included (clang_getFile finds any file
// on the disk).
bool parsed(CXTranslationUnit unit, CXFile file) {
  struct Search {
    CXFile file;
    bool found = false;
  } search{file};
  clang_getInclusions(
      unit,
      [](CXFile included, CXSourceLocation*, unsigned, CXClientData data) {
        Search& s = *static_cast<Search*>(data);
        // The callback cannot end the visit early, so a match must survive the files visited after
        // it.
        s.found = s.found || clang_File_isEqual(included, s.file) != 0;
      },
      &search);
  return search.found;
}

}  // namespace

// Drops the output and dependency options and the source's own name, and keeps the rest in order:
// {"-c", "-o", "a.o", "-Wall"} becomes {"-Wall", "-w"}. A relative source name is made absolute
// against the current directory and normalised before comparison, so it matches only if `path` is
// itself in absolute, normalised form.
std::vector<std::string> parser_arguments(const std::string& path, const std::vector<std::string>& compile_args) {
  std::vector<std::string> out;
  bool compiles_cxx = false;
  bool names_language = false;
  for (size_t i = 0; i < compile_args.size(); ++i) {
    const std::string& arg = compile_args[i];
    if (arg == "-MF" || arg == "-MT" || arg == "-MQ" || arg == "-o") {
      ++i;  // and its file
      continue;
    }
    if (arg == "-M" || arg == "-MM" || arg == "-MD" || arg == "-MMD" || arg == "-MP" || arg == "-c") continue;
    // The source is given once, by the program (a command line copied whole names it again).
    if (arg == path || (!arg.empty() && arg[0] != '-' && std::filesystem::absolute(arg).lexically_normal() == path)) {
      continue;
    }
    if (starts_with(arg, "-std=c++") || starts_with(arg, "-std=gnu++")) compiles_cxx = true;
    if (starts_with(arg, "-x")) names_language = true;
    out.push_back(arg);
  }
  const bool header = ends_with(path, ".h");
  // Clang takes a `.h` file for C by its extension, which conflicts with a C++ standard option.
  // `-x` affects the inputs that follow it, hence its place at the front; a language the caller
  // named is left alone.
  if (header && compiles_cxx && !names_language) out.insert(out.begin(), {"-x", "c++"});
  // Silences warnings, so that a `-Werror` among the arguments cannot turn one into an error,
  // which would make the constructor throw.
  out.push_back("-w");
  return out;
}

namespace {

// The argument that a driver error names: "unknown argument: '-fx'" or "unknown argument '-fx';
// did you mean ...". Empty for any other diagnostic.
std::string unknown_argument(const std::string& message) {
  // A match at position 0 makes this a prefix test. For "unknown argument: '-fx'" the quotes are
  // at 18 and 22, so the result is the 3 characters from 19.
  if (message.rfind("unknown argument", 0) != 0) return "";
  const size_t open = message.find('\'');
  const size_t close = open == std::string::npos ? open : message.find('\'', open + 1);
  return close == std::string::npos ? "" : message.substr(open + 1, close - open - 1);
}

}  // namespace

// The destructor does not run for an object whose constructor throws, so each throw below first
// disposes of the handles acquired so far.
TranslationUnit::TranslationUnit(const std::string& path, const std::string& in, std::string text,
                                 const std::vector<std::string>& compile_args)
    : source_(std::move(text)) {
  index_ = clang_createIndex(/*excludeDeclarationsFromPCH=*/0, /*displayDiagnostics=*/0);
  std::vector<std::string> args = parser_arguments(path, compile_args);
  std::string errors;
  std::vector<std::string> unknown;
  // Options of another compiler (gcc's own) that clang does not know are left out, once, and said.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // These pointers refer to the strings in `args`, which a failed first attempt alters, so the
    // array is built anew for each attempt.
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    // The preprocessing record holds the macro expansions.
    const CXErrorCode status = clang_parseTranslationUnit2(index_, path.c_str(), argv.data(),
                                                           static_cast<int>(argv.size()), nullptr, 0,
                                                           CXTranslationUnit_DetailedPreprocessingRecord, &unit_);
    if (status != CXError_Success || unit_ == nullptr) {
      clang_disposeIndex(index_);
      throw ParseError{path + ": the parser (libclang) could not start on these compile arguments (error " +
                       std::to_string(static_cast<int>(status)) + ")\n"};
    }
    // Results of the first attempt must not outlive it, or a successful second parse would still
    // be reported as failed.
    errors.clear();
    unknown.clear();
    const unsigned count = clang_getNumDiagnostics(unit_);
    for (unsigned i = 0; i < count; ++i) {
      CXDiagnostic diagnostic = clang_getDiagnostic(unit_, i);
      // The comparison takes in fatal errors too, as they rank above ordinary ones.
      if (clang_getDiagnosticSeverity(diagnostic) >= CXDiagnostic_Error) {
        const std::string argument = unknown_argument(take(clang_getDiagnosticSpelling(diagnostic)));
        if (!argument.empty()) unknown.push_back(argument);
        errors += take(clang_formatDiagnostic(diagnostic, clang_defaultDiagnosticDisplayOptions())) + "\n";
      }
      clang_disposeDiagnostic(diagnostic);
    }
    // A retry makes sense only if some error names an unknown argument; other errors alone would
    // come back unchanged. On leaving here the unit is still held, for use or for disposal below.
    if (errors.empty() || unknown.empty() || attempt == 1) break;
    std::string left_out;
    for (const std::string& argument : unknown) {
      // Removes each argument equal to the reported text, repeated ones included.
      args.erase(std::remove(args.begin(), args.end(), argument), args.end());
      left_out += (left_out.empty() ? "" : " ") + argument;
    }
    notes_ += "left out the compile arguments that the parser (clang) does not know: " + left_out + "\n";
    // The next parse overwrites `unit_`, so the old unit has to be released first.
    clang_disposeTranslationUnit(unit_);
    unit_ = nullptr;
  }
  if (!errors.empty()) {
    clang_disposeTranslationUnit(unit_);
    clang_disposeIndex(index_);
    throw ParseError{errors};
  }
  // Found by the file itself, not by its name: a header reached through a symlinked include
  // folder is the same file as its real path.
  file_ = clang_getFile(unit_, in.c_str());
  // A null handle means libclang does not know the file; a non-null one may still be a file on
  // disk that this parse did not include.
  if (file_ == nullptr || !parsed(unit_, file_)) {
    clang_disposeTranslationUnit(unit_);
    clang_disposeIndex(index_);
    throw NotIncluded{in};
  }
  // Both steps need `file_`: the first to build its token range, the second through in_file.
  map_tokens();
  map_macro_expansions();
}

TranslationUnit::~TranslationUnit() {
  // The unit goes before the index it was created in.
  clang_disposeTranslationUnit(unit_);
  clang_disposeIndex(index_);
}

bool TranslationUnit::in_file(CXSourceLocation location) const {
  CXFile file = nullptr;
  // The expansion location places code made by a macro at its invocation, so it counts as in the
  // file that invokes the macro. Locations without a file, such as those of built-in declarations,
  // are rejected by the null check.
  clang_getExpansionLocation(location, &file, nullptr, nullptr, nullptr);
  return file != nullptr && clang_File_isEqual(file, file_) != 0;
}

uint32_t TranslationUnit::offset_of(CXSourceLocation location) {
  unsigned offset = 0;
  // The offset carries no file with it, so for a location that may lie elsewhere it means
  // something only together with in_file.
  clang_getExpansionLocation(location, nullptr, nullptr, nullptr, &offset);
  return offset;
}

void TranslationUnit::map_tokens() {
  const CXSourceLocation begin = clang_getLocationForOffset(unit_, file_, 0);
  // The end is one past the last byte of the text given to the constructor, so that text must
  // match the file as parsed for the offsets to agree.
  const CXSourceLocation end =
      clang_getLocationForOffset(unit_, file_, static_cast<unsigned>(source_.text().size()));
  CXToken* tokens = nullptr;
  unsigned count = 0;
  clang_tokenize(unit_, clang_getRange(begin, end), &tokens, &count);
  std::vector<Token> mapped;
  mapped.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    const CXTokenKind kind = clang_getTokenKind(tokens[i]);
    if (kind == CXToken_Comment) continue;
    const CXSourceRange extent = clang_getTokenExtent(unit_, tokens[i]);
    Token token;
    token.offset = TranslationUnit::offset_of(clang_getRangeStart(extent));
    token.length = TranslationUnit::offset_of(clang_getRangeEnd(extent)) - token.offset;
    token.kind = token_kind(kind);
    token.spelling = take(clang_getTokenSpelling(unit_, tokens[i]));
    mapped.push_back(std::move(token));
  }
  // The spellings have been copied into `mapped` by now, so the libclang array can be freed.
  clang_disposeTokens(unit_, tokens, count);
  source_.set_tokens(std::move(mapped));
}

void TranslationUnit::map_macro_expansions() {
  clang_visitChildren(
      clang_getTranslationUnitCursor(unit_),
      [](CXCursor cursor, CXCursor, CXClientData data) {
        TranslationUnit& unit = *static_cast<TranslationUnit*>(data);
        // Expansions in other files are skipped, since their offsets would be mistaken for
        // positions in this one.
        if (clang_getCursorKind(cursor) == CXCursor_MacroExpansion && unit.in_file(clang_getCursorLocation(cursor))) {
          const CXSourceRange extent = clang_getCursorExtent(cursor);
          unit.source_.add_macro_expansion(offset_of(clang_getRangeStart(extent)), offset_of(clang_getRangeEnd(extent)));
        }
        // The detailed preprocessing record puts expansions directly under the unit's cursor, so
        // there is no need to descend into declarations.
        return CXChildVisit_Continue;
      },
      this);
}

}  // namespace mutation_points
