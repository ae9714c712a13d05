// Every mutation point of the demo macros (macros/*: each macro's sources and the headers they
// include from the macro folders) applied and compiled with the file's own compile command from
// the build's compile_commands.json, warnings as the build has them: a mutant that does not
// compile is a fault of the finder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "mutants.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using mutation_points_test::Finished;
using mutation_points_test::MutatedFile;

// A compile command's words, as the shell would split them.
std::vector<std::string> shell_words(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else if (c == '\\' && quote == '"' && i + 1 < command.size()) {
        word += command[++i];
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == '\\' && i + 1 < command.size()) {
      word += command[++i];
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

bool lies_under(const fs::path& path, const fs::path& folder) {
  const std::string relative = fs::weakly_canonical(path).lexically_relative(fs::weakly_canonical(folder)).string();
  return !relative.empty() && relative.rfind("..", 0) != 0;
}

// The demo macros' sources with their compilers and arguments (no compiler, -c, -o, source).
std::vector<MutatedFile> demo_sources() {
  const nlohmann::json commands =
      nlohmann::json::parse(mutation_points_test::read_file(BUILD_DIR "/compile_commands.json"));
  std::vector<MutatedFile> sources;
  for (const nlohmann::json& entry : commands) {
    const std::string file = entry.at("file");
    if (!lies_under(file, MACROS_DIR)) continue;
    const std::vector<std::string> words = entry.contains("arguments")
                                               ? entry.at("arguments").get<std::vector<std::string>>()
                                               : shell_words(entry.at("command"));
    MutatedFile source;
    source.file = file;
    source.compiled = file;
    source.compiler = words.at(0);
    for (size_t i = 1; i < words.size(); ++i) {
      if (words[i] == "-o") {
        ++i;
      } else if (words[i] != "-c" && words[i] != file) {
        source.arguments.push_back(words[i]);
      }
    }
    sources.push_back(source);
  }
  return sources;
}

// The headers of the macro folders that `source` includes, each with the name it is included by
// (relative to the -I folder that finds it).
std::vector<MutatedFile> included_headers(const MutatedFile& source) {
  std::vector<std::string> command = {source.compiler};
  command.insert(command.end(), source.arguments.begin(), source.arguments.end());
  command.insert(command.end(), {"-MM", source.file});
  const Finished dependencies = mutation_points_test::run_program(command);
  EXPECT_EQ(dependencies.status, 0) << dependencies.err;
  std::vector<std::string> include_folders;
  for (const std::string& argument : source.arguments) {
    if (argument.rfind("-I", 0) == 0 && argument.size() > 2) include_folders.push_back(argument.substr(2));
  }
  std::vector<MutatedFile> headers;
  std::istringstream words(dependencies.out);
  std::string word;
  while (words >> word) {
    if (word == "\\" || word.back() == ':' || fs::path(word).extension() != ".h" || !lies_under(word, MACROS_DIR)) {
      continue;
    }
    MutatedFile header = source;
    header.file = fs::canonical(word).string();
    for (const std::string& folder : include_folders) {
      if (word.rfind(folder + "/", 0) == 0) header.include_spelling = word.substr(folder.size() + 1);
    }
    EXPECT_FALSE(header.include_spelling.empty()) << word << " is found through no -I folder of " << source.file;
    headers.push_back(header);
  }
  return headers;
}

TEST(MutationPoints, EveryPointOfTheDemoMacrosCompiles) {
  const std::vector<MutatedFile> sources = demo_sources();
  ASSERT_GE(sources.size(), 6u) << "the demo macros' compile commands are missing from " BUILD_DIR
                                   "/compile_commands.json";
  // Each header once, mutated through the first source that includes it.
  std::vector<MutatedFile> files = sources;
  std::map<std::string, bool> header_taken;
  for (const MutatedFile& source : sources) {
    for (const MutatedFile& header : included_headers(source)) {
      if (!header_taken[header.file]) files.push_back(header);
      header_taken[header.file] = true;
    }
  }
  EXPECT_GE(header_taken.size(), 3u);  // chain_links.h, chain_geometry.h, path_canvas.h
  for (const MutatedFile& file : files) {
    std::vector<std::string> arguments = {file.file, "--"};
    arguments.insert(arguments.end(), file.arguments.begin(), file.arguments.end());
    const Finished run = mutation_points_test::find_points(arguments);
    ASSERT_EQ(run.status, 0) << file.file << ": " << run.err;
    const nlohmann::json points = nlohmann::json::parse(run.out).at("points");
    EXPECT_FALSE(points.empty()) << file.file;
    const std::vector<std::string> failures = mutation_points_test::mutants_that_do_not_compile(file, points);
    EXPECT_TRUE(failures.empty()) << mutation_points_test::lines(failures);
  }
}

}  // namespace
