// panelsim-mutation-points on small fixtures: the exact points of every kind, the places that get
// none (macro text, code left out by the preprocessor, a header), --functions, a parse error, bad
// arguments, and the same list on every run.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "mutants.h"
#include "mutation_rules.h"
#include "run_program.h"

namespace {

using mutation_points_test::find_points;
using mutation_points_test::Finished;

const std::string kFixtures = MUTATION_POINTS_FIXTURES;
const std::string kEveryKind = kFixtures + "/every_kind.cpp";
// The first entry is one argument, as adjacent literals are joined: "-I" and the folder without a
// space between them.
const std::vector<std::string> kFixtureArguments = {"-I" PROJECT_SOURCE_DIR, "-std=c++17"};

// Ends the finder's own arguments with "--" and adds the fixtures' compile arguments. As these
// come last, a caller can append further compile arguments to the result.
std::vector<std::string> with_arguments(std::vector<std::string> head) {
  head.push_back("--");
  head.insert(head.end(), kFixtureArguments.begin(), kFixtureArguments.end());
  return head;
}

// Returns the whole output object, not only its list, so that a test can also check "version" and
// "file"; the others take "points" from it. A failed status does not stop here: if the output is
// then empty, the parse throws and the test fails with that exception as well.
nlohmann::json points_of(const std::vector<std::string>& arguments) {
  const Finished run = find_points(with_arguments(arguments));
  EXPECT_EQ(run.status, 0) << run.err;
  return nlohmann::json::parse(run.out);
}

// One line of text for a point, so that a failed comparison of lists can be read. Original and
// mutated are streamed as JSON values and keep their quotes and escapes, while kind and function
// are taken out as plain strings: 11:15 "+" -> "-" arithmetic in arithmetic. A removed call shows
// its empty replacement as "". Offset and length are not part of the text; they are compared with
// the file's bytes separately.
std::string describe(const nlohmann::json& point) {
  std::ostringstream out;
  out << point.at("line") << ":" << point.at("column") << " " << point.at("original") << " -> "
      << point.at("mutated") << " " << point.at("kind").get<std::string>() << " in "
      << point.at("function").get<std::string>();
  return out.str();
}

// A point as the tables write it. Line and column both count from 1, and the fields stand in the
// order in which the rows initialize them, so a reordered field would break or silently swap the
// rows' values.
struct Expected {
  int line;
  int column;
  std::string original;
  std::string mutated;
  std::string kind;
  std::string function;
};

// Goes through JSON and the other overload, so that expected and found points get the same quoting
// and can be compared as strings.
std::string describe(const Expected& point) {
  return describe(nlohmann::json{{"line", point.line}, {"column", point.column}, {"original", point.original},
                                 {"mutated", point.mutated}, {"kind", point.kind}, {"function", point.function}});
}

// Nothing from helpers.h (the header), from the #if 0 block, from the text or the arguments of
// LESS_THAN, TWICE and LIMIT, from the static_assert, the case label, the array bound or sizeof.
const std::vector<Expected> kEveryKindPoints = {
      {11, 15, "+", "-", "arithmetic", "arithmetic"},
      {12, 7, "-=", "+=", "arithmetic", "arithmetic"},
      {12, 12, "%", "/", "arithmetic", "arithmetic"},
      {13, 10, "sum * 3", "0", "return", "arithmetic"},
      {13, 14, "*", "/", "arithmetic", "arithmetic"},
      {13, 16, "3", "4", "constant", "arithmetic"},
      {13, 16, "3", "2", "constant", "arithmetic"},
      {16, 37, "a < b && b != 0", "(void)(a < b && b != 0), 0", "return", "compare"},
      {16, 39, "<", "<=", "boundary", "compare"},
      {16, 39, "<", ">=", "relational", "compare"},
      {16, 39, "<", ">", "relational", "compare"},
      {16, 43, "&&", "||", "logical", "compare"},
      {16, 48, "!=", "==", "relational", "compare"},
      {16, 51, "0", "1", "constant", "compare"},
      {19, 7, "a >= 2", "!(a >= 2)", "negation", "branches"},
      {19, 9, ">=", ">", "boundary", "branches"},
      {19, 9, ">=", "<", "relational", "branches"},
      {19, 9, ">=", "<=", "relational", "branches"},
      {19, 12, "2", "3", "constant", "branches"},
      {19, 12, "2", "1", "constant", "branches"},
      {19, 19, "0", "1", "constant", "branches"},
      {20, 10, "p != nullptr && *p > a", "!(p != nullptr && *p > a)", "negation", "branches"},
      {20, 12, "!=", "==", "relational", "branches"},
      {20, 23, "&&", "||", "logical", "branches"},
      {20, 29, ">", ">=", "boundary", "branches"},
      {20, 29, ">", "<=", "relational", "branches"},
      {20, 29, ">", "<", "relational", "branches"},
      {21, 16, "0", "1", "constant", "branches"},
      {21, 19, "i <= a", "!(i <= a)", "negation", "branches"},
      {21, 21, "<=", "<", "boundary", "branches"},
      {21, 21, "<=", ">", "relational", "branches"},
      {21, 21, "<=", ">=", "relational", "branches"},
      {21, 34, "-=", "+=", "arithmetic", "branches"},
      {21, 37, "1", "0", "constant", "branches"},
      {22, 22, "a", "!(a)", "negation", "branches"},
      {23, 10, "a ? -1 : 1", "0", "return", "branches"},
      {23, 10, "a", "!(a)", "negation", "branches"},
      {23, 15, "1", "0", "constant", "branches"},
      {23, 19, "1", "0", "constant", "branches"},
      {27, 3, "_SetWord(macroID, \"1\", 0, 7, host)", "", "removed_call", "writes"},
      {27, 26, "0", "1", "constant", "writes"},
      {27, 29, "7", "8", "constant", "writes"},
      {27, 29, "7", "6", "constant", "writes"},
      {28, 7, "_GetWord(macroID, \"2\", 0, host)", "!(_GetWord(macroID, \"2\", 0, host))", "negation", "writes"},
      {28, 30, "0", "1", "constant", "writes"},
      {28, 40, "_SetBit(macroID, \"3\", 0, 1, host);", "{}", "removed_call", "writes"},
      {28, 62, "0", "1", "constant", "writes"},
      {28, 65, "1", "0", "constant", "writes"},
      {29, 10, "_SendSocket(0, 0, 0, host) > 0", "0", "return", "writes"},
      {29, 10, "_SendSocket(0, 0, 0, host)", "0", "removed_call", "writes"},
      {29, 22, "0", "1", "constant", "writes"},
      {29, 25, "0", "1", "constant", "writes"},
      {29, 28, "0", "1", "constant", "writes"},
      {29, 37, ">", ">=", "boundary", "writes"},
      {29, 37, ">", "<=", "relational", "writes"},
      {29, 37, ">", "<", "relational", "writes"},
      {29, 39, "0", "1", "constant", "writes"},
      {34, 28, "*", "/", "arithmetic", "last_reads"},
      {35, 3, "_SetWord(macroID, \"1\", 0, static_cast<int16_t>(square), host)", "(void)(host)", "removed_call", "last_reads"},
      {35, 26, "0", "1", "constant", "last_reads"},
      {36, 10, "square", "0", "return", "last_reads"},
      {42, 24, "0xFFFF", "0xFFFE", "constant", "chained"},
      {43, 7, "a && b && top", "!(a && b && top)", "negation", "chained"},
      {43, 7, "a && b && top", "((a && b) || top)", "logical", "chained"},
      {43, 7, "a && b", "(a || b)", "logical", "chained"},
      {43, 29, "top", "0", "return", "chained"},
      {44, 10, "0", "1", "return", "chained"},
      {48, 61, "u > 0 && 0 < w", "(void)(u > 0 && 0 < w), 0", "return", "unsigned_against_zero"},
      {48, 63, ">", "<=", "relational", "unsigned_against_zero"},
      {48, 65, "0", "1", "constant", "unsigned_against_zero"},
      {48, 67, "&&", "||", "logical", "unsigned_against_zero"},
      {48, 70, "0", "1", "constant", "unsigned_against_zero"},
      {48, 72, "<", ">=", "relational", "unsigned_against_zero"},
      {51, 32, "(x & 0x4) == 0 && (x & 0x5) != 0 && (x & 0x8) == 8", "(void)((x & 0x4) == 0 && (x & 0x5) != 0 && (x & 0x8) == 8), 0", "return", "bit_tests"},
      {51, 32, "(x & 0x4) == 0 && (x & 0x5) != 0 && (x & 0x8) == 8", "(((x & 0x4) == 0 && (x & 0x5) != 0) || (x & 0x8) == 8)", "logical", "bit_tests"},
      {51, 32, "(x & 0x4) == 0 && (x & 0x5) != 0", "((x & 0x4) == 0 || (x & 0x5) != 0)", "logical", "bit_tests"},
      {51, 37, "0x4", "0x5", "constant", "bit_tests"},
      {51, 37, "0x4", "0x3", "constant", "bit_tests"},
      {51, 42, "==", "!=", "relational", "bit_tests"},
      {51, 55, "0x5", "0x6", "constant", "bit_tests"},
      {51, 55, "0x5", "0x4", "constant", "bit_tests"},
      {51, 60, "!=", "==", "relational", "bit_tests"},
      {51, 63, "0", "1", "constant", "bit_tests"},
      {51, 73, "0x8", "0x9", "constant", "bit_tests"},
      {51, 78, "==", "!=", "relational", "bit_tests"},
      {54, 26, "+", "-", "arithmetic", "pointers"},
      {55, 7, "text == 0 || n / 1 == 0", "!(text == 0 || n / 1 == 0)", "negation", "pointers"},
      {55, 12, "==", "!=", "relational", "pointers"},
      {55, 17, "||", "&&", "logical", "pointers"},
      {55, 22, "/", "*", "arithmetic", "pointers"},
      {55, 26, "==", "!=", "relational", "pointers"},
      {55, 29, "0", "1", "constant", "pointers"},
      {56, 10, "n + text - end > 0", "!(n + text - end > 0)", "negation", "pointers"},
      {56, 25, ">", ">=", "boundary", "pointers"},
      {56, 25, ">", "<=", "relational", "pointers"},
      {56, 25, ">", "<", "relational", "pointers"},
      {56, 27, "0", "1", "constant", "pointers"},
      {56, 35, "-", "+", "arithmetic", "pointers"},
      {56, 37, "1", "0", "constant", "pointers"},
      {65, 14, "LESS_THAN(a, LIMIT) + TWICE(a) + static_cast<int>(sizeof(a + 1))", "0", "return", "not_in_macros"},
      {65, 34, "+", "-", "arithmetic", "not_in_macros"},
      {65, 45, "+", "-", "arithmetic", "not_in_macros"},
      {67, 11, "a == LIMIT", "!(a == LIMIT)", "negation", "not_in_macros"},
      {67, 13, "==", "!=", "relational", "not_in_macros"},
      {67, 30, "0", "1", "return", "not_in_macros"},
      {70, 36, "+", "-", "arithmetic", "not_in_macros"},
      {70, 38, "1", "0", "constant", "not_in_macros"},
      {71, 10, "header_twice(buffer[0]) + next(a)", "(void)(header_twice(buffer[0]) + next(a)), 0", "return", "not_in_macros"},
      {71, 30, "0", "1", "constant", "not_in_macros"},
      {71, 34, "+", "-", "arithmetic", "not_in_macros"},
};

// Compares ordered lists, so a missing, an additional and a misplaced point each fail. Order
// matters for points that share a position too: in the table the longer original comes first, as
// at 23:10 with "a ? -1 : 1" before "a", and for a constant N + 1 comes before N - 1, as at 13:16
// with "4" before "2".
TEST(MutationPoints, FindsEveryKindInTheFileItsOwnCodeOnly) {
  const nlohmann::json output = points_of({kEveryKind});
  EXPECT_EQ(output.at("version"), 1);
  EXPECT_EQ(output.at("file"), kEveryKind);
  std::vector<std::string> found;
  for (const nlohmann::json& point : output.at("points")) found.push_back(describe(point));
  std::vector<std::string> expected;
  for (const Expected& point : kEveryKindPoints) expected.push_back(describe(point));
  EXPECT_EQ(found, expected);
}

// Checks offset and length, which the table of expected points does not hold, against the bytes of
// the file, and then works out line and column from the offset alone. The mutants are cut by
// offset and length but reported by line and column, so the two must name the same place.
TEST(MutationPoints, EachPointIsTheBytesAtItsOffsetInOffsetOrder) {
  const std::string text = mutation_points_test::read_file(kEveryKind);
  const nlohmann::json points = points_of({kEveryKind}).at("points");
  // Without any points the loop would check nothing and the test would pass.
  ASSERT_FALSE(points.empty());
  size_t previous = 0;
  for (const nlohmann::json& point : points) {
    const size_t offset = point.at("offset");
    const size_t length = point.at("length");
    EXPECT_EQ(text.substr(offset, length), point.at("original").get<std::string>()) << describe(point);
    // The line is one more than the newlines before the offset. The column is the distance from
    // the byte after the last of them, plus 1: with that newline at 99, offset 102 lies in a line
    // that starts at 100 and has column 3. On the first line there is no newline and the line
    // starts at 0, so offset 0 has column 1.
    const std::string before = text.substr(0, offset);
    const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    const size_t column = offset - (before.rfind('\n') == std::string::npos ? 0 : before.rfind('\n') + 1) + 1;
    EXPECT_EQ(point.at("line").get<size_t>(), line) << describe(point);
    EXPECT_EQ(point.at("column").get<size_t>(), column) << describe(point);
    // Equal offsets are allowed, as several points can start at the same byte: "<" at 16:39 has
    // three mutants.
    EXPECT_GE(offset, previous) << describe(point);
    previous = offset;
  }
}

// Applies each point and has the compiler check the result. With include_spelling left empty the
// fixture is compiled as a source by itself, from a copy in a scratch folder.
TEST(MutationPoints, EveryMutantOfTheFixtureCompilesWithoutWarnings) {
  mutation_points_test::MutatedFile file;
  file.file = kEveryKind;
  file.compiled = kEveryKind;
  file.compiler = MUTANT_COMPILER;
  file.arguments = kFixtureArguments;
  // -Werror turns a warning into a failed status, which is what mutants_that_do_not_compile looks
  // at. This is where the longer replacements matter: "(void)(a < b && b != 0), 0" still uses a
  // and b, so it cannot leave them unused as a bare 0 could.
  file.arguments.insert(file.arguments.end(), {"-Wall", "-Wextra", "-Wshadow", "-Werror"});
  const std::vector<std::string> failures =
      mutation_points_test::mutants_that_do_not_compile(file, points_of({kEveryKind}).at("points"));
  EXPECT_TRUE(failures.empty()) << mutation_points_test::lines(failures);
}

// The expected points are filtered from the full list instead of written down again, so a change
// of the fixture needs only the one table to follow. The option must neither change a point nor
// reorder the rest.
TEST(MutationPoints, FunctionsLimitThePointsToThoseFunctions) {
  const nlohmann::json all = points_of({kEveryKind}).at("points");
  // The list of names may be the next argument or follow an equals sign; both forms have to give
  // the same points.
  for (const std::vector<std::string>& option :
       {std::vector<std::string>{"--functions", "compare,writes"}, std::vector<std::string>{"--functions=compare,writes"}}) {
    std::vector<std::string> arguments = option;
    arguments.push_back(kEveryKind);
    const Finished run = find_points(with_arguments(arguments));
    ASSERT_EQ(run.status, 0) << run.err;
    // Names that the file defines cause no message, in contrast to the unknown name below.
    EXPECT_EQ(run.err, "");
    std::vector<std::string> expected;
    for (const nlohmann::json& point : all) {
      if (point.at("function") == "compare" || point.at("function") == "writes") expected.push_back(describe(point));
    }
    const nlohmann::json output = nlohmann::json::parse(run.out);
    std::vector<std::string> found;
    for (const nlohmann::json& point : output.at("points")) found.push_back(describe(point));
    EXPECT_EQ(found, expected) << option[0];
    // Two empty lists would be equal as well, for example if the fixture's functions were renamed.
    EXPECT_FALSE(found.empty());
  }
  // A name the file does not define is said, and limits the list to nothing.
  const Finished run = find_points(with_arguments({"--functions", "no_such_function", kEveryKind}));
  // An unknown name is no failure: the status stays 0 and the output is still valid JSON with an
  // empty list, so only the message on stderr tells it apart from a function without points.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(nlohmann::json::parse(run.out).at("points").size(), 0u);
  EXPECT_NE(run.err.find("defines no function no_such_function"), std::string::npos) << run.err;
}

// --in: the points of a header that the source includes, at the header's own lines and offsets,
// and none of the source's; the same when the header is named by another path to it (a build's
// symlinked include/ tree).
TEST(MutationPoints, InAHeaderGivesTheHeadersOwnPointsOnly) {
  // The source stays the file that is parsed, since the header is only reached through its
  // #include; --in chooses whose points are listed.
  const std::string header = kFixtures + "/helpers.h";
  const std::vector<Expected> expected = {
      {4, 45, "value * 2 + 1", "(void)(value * 2 + 1), 0", "return", "header_twice"},
      {4, 51, "*", "/", "arithmetic", "header_twice"},
      {4, 53, "2", "3", "constant", "header_twice"},
      {4, 53, "2", "1", "constant", "header_twice"},
      {4, 55, "+", "-", "arithmetic", "header_twice"},
      {4, 57, "1", "0", "constant", "header_twice"},
  };
  std::vector<std::string> wanted;
  for (const Expected& point : expected) wanted.push_back(describe(point));
  const mutation_points_test::ScratchFolder scratch;
  // A second path to the same fixtures folder. The source's #include does not go through it, so
  // the finder has to recognize the header as the same file although the two paths differ as text.
  std::filesystem::create_directory_symlink(kFixtures, scratch.path() + "/include");
  const std::string text = mutation_points_test::read_file(header);
  for (const std::string& in : {header, scratch.path() + "/include/helpers.h"}) {
    const Finished run = find_points(with_arguments({"--in", in, kEveryKind}));
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json output = nlohmann::json::parse(run.out);
    // The output names the header as --in gave it, so the path through the symlink is not resolved
    // in "file".
    EXPECT_EQ(output.at("file"), in);
    std::vector<std::string> found;
    for (const nlohmann::json& point : output.at("points")) {
      found.push_back(describe(point));
      // The offsets count from the start of the header's own text, not from the source or from the
      // text after preprocessing.
      EXPECT_EQ(text.substr(point.at("offset"), point.at("length")), point.at("original").get<std::string>());
    }
    EXPECT_EQ(found, wanted) << in;
  }
}

// Status 1 stands for a source that does not parse, while bad arguments give 2. Nothing goes to
// stdout, so a caller cannot take a partial list for a complete one. The message keeps the
// compiler's form, with file, line and column.
TEST(MutationPoints, AParseErrorGivesTheDiagnosticsAndNoPoints) {
  const Finished run = find_points(with_arguments({kFixtures + "/parse_error.cpp"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("parse_error.cpp:3:13: error: expected expression"), std::string::npos) << run.err;
}

// A whole compile command's arguments (output, dependency files, the source again) and gcc's own
// options change nothing: the same points, no file written; an option clang does not know is said.
TEST(MutationPoints, CompileArgumentsThatAreNotTheParsersAreLeftOut) {
  // The object and dependency files are named inside a fresh folder, so if one exists at the end,
  // this test's runs wrote it.
  const mutation_points_test::ScratchFolder scratch;
  const std::string object = scratch.path() + "/every_kind.o";
  const std::string dependencies = scratch.path() + "/every_kind.d";
  // The first case is dropped without a word, as its arguments are ordinary parts of a compile
  // command. The second expects one message that lists both unknown options in the order given;
  // the whole of stderr is compared, so any further text fails.
  const struct {
    std::vector<std::string> extra;
    std::string err;
  } cases[] = {
      {{"-c", "-o", object, kEveryKind, "-MD", "-MF", dependencies}, ""},
      {{"-fanalyzer", "-mno-direct-extern-access"},
       "panelsim-mutation-points: left out the compile arguments that the parser (clang) does not know: "
       "-fanalyzer -mno-direct-extern-access\n"},
  };
  // The run without additional arguments is the measure for both cases. Its output is compared as
  // raw text, so "file" and the layout must agree too, not only the points.
  const Finished plain = find_points(with_arguments({kEveryKind}));
  for (const auto& c : cases) {
    std::vector<std::string> arguments = with_arguments({kEveryKind});
    // The additions land after the "--", because with_arguments ends with compile arguments;
    // before it they would be refused as unknown options.
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const Finished run = find_points(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, plain.out);
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_FALSE(std::filesystem::exists(object));
  EXPECT_FALSE(std::filesystem::exists(dependencies));
}

// Each row has one fault and passes its arguments as they stand, without with_arguments, since a
// missing "--" or a compile argument on the wrong side of it is part of what is tried. Only the
// last row gives the fixture's real compile arguments: whether SOURCE includes the file can be
// told only once its includes can be resolved.
TEST(MutationPoints, BadArgumentsAreRefusedWithWhatIsWrongAndTheUsage) {
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{}, "no SOURCE given"},
      {{"--functions"}, "--functions needs a list of names"},
      {{"--functions", "compare,,writes", kEveryKind}, "--functions 'compare,,writes': an empty function name"},
      {{"--bogus", kEveryKind}, "unknown option '--bogus' (compile arguments go after --)"},
      {{kEveryKind, "-I."}, "unknown option '-I.' (compile arguments go after --)"},
      {{kEveryKind, kEveryKind}, "one SOURCE only"},
      {{kFixtures + "/missing.cpp", "--"}, "cannot read " + kFixtures + "/missing.cpp: no such file"},
      {{kFixtures, "--"}, "cannot read " + kFixtures + ": not a readable file"},
      {{"--in"}, "--in needs a file (a header that SOURCE includes)"},
      {{"--in", kFixtures + "/missing.h", kEveryKind, "--"}, "--in: cannot read " + kFixtures + "/missing.h: no such file"},
      {{"--in", kFixtures + "/parse_error.cpp", kEveryKind, "--", "-I" PROJECT_SOURCE_DIR, "-std=c++17"},
       "--in " + kFixtures + "/parse_error.cpp: " + kEveryKind + " does not include it"},
  };
  for (const auto& c : cases) {
    const Finished run = find_points(c.arguments);
    // Status 2 keeps wrong usage apart from a source that does not parse, which gives 1.
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.out, "") << c.message;
    // The message is searched for and not compared whole, because the usage is printed to stderr
    // as well. The program's name in front of it ties the text to the finder's own message.
    EXPECT_NE(run.err.find("panelsim-mutation-points: " + c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("usage: panelsim-mutation-points [--functions NAME,NAME...] [--in FILE] SOURCE -- "
                           "COMPILER-ARGS..."),
              std::string::npos)
        << run.err;
  }
}

// Runs the finder twice with the same path and once with a path relative to the test's working
// directory. The outputs are compared as a whole, so "file" must come out the same for the
// relative path as for the full one, unlike a header named by --in, which is repeated as given.
TEST(MutationPoints, TheSameSourceGivesTheSameOutputEveryTime) {
  const std::string relative = std::filesystem::relative(kEveryKind).string();
  const Finished first = find_points(with_arguments({kEveryKind}));
  const Finished again = find_points(with_arguments({kEveryKind}));
  const Finished by_relative_path = find_points(with_arguments({relative}));
  EXPECT_EQ(first.status, 0);
  // Three empty outputs would be equal too, so the first must hold something.
  EXPECT_FALSE(first.out.empty());
  EXPECT_EQ(again.out, first.out);
  EXPECT_EQ(by_relative_path.out, first.out) << relative;
}

// Calls the rule directly, without running the finder. 0 and 1 are swapped for each other and get
// one replacement; other integers get N + 1 and then N - 1, written in the literal's own base:
// octal 017 is 15, so it becomes 020 (16) and 016 (14). Hexadecimal digits keep their case, as
// 0x1F gives 0x1E and 0xff gives 0xfe. Digit separators are not kept: 100'000 becomes 100001 and
// 99999.
TEST(MutationRules, IntegerLiteralsKeepTheirBaseAndSuffix) {
  const struct {
    const char* spelling;
    std::vector<std::string> mutated;
  } cases[] = {
      {"0", {"1"}},
      {"1", {"0"}},
      {"0u", {"1u"}},
      {"1UL", {"0UL"}},
      {"32", {"33", "31"}},
      {"0x1F", {"0x20", "0x1E"}},
      {"0xff", {"0x100", "0xfe"}},
      {"017", {"020", "016"}},
      {"0b101", {"0b110", "0b100"}},
      {"100'000", {"100001", "99999"}},
      // At the top of a type the literal would change type: no N + 1.
      {"0x7FFFFFFF", {"0x7FFFFFFE"}},
      {"4294967295u", {"4294967294u"}},
      {"18446744073709551615ULL", {"18446744073709551614ULL"}},
      // Not rewritten: past 64 bits, not an integer.
      {"99999999999999999999", {}},
      {"1.5", {}},
  };
  for (const auto& c : cases) {
    // An empty list means that the literal gets no mutant, so a spelling that cannot be rewritten
    // is an ordinary result and not an error.
    EXPECT_EQ(mutation_points::literal_replacements(c.spelling), c.mutated) << c.spelling;
  }
}

}  // namespace
