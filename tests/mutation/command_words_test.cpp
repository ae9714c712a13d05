// The words of a command as CMake writes it for a shell: each argument as the compiler gets it.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "panelsim/mutation/command_words.h"

namespace {

using panelsim::mutation::split_command_words;
using Words = std::vector<std::string>;

TEST(CommandWords, SplitAsAShellDoes) {
  struct Row {
    std::string command;
    Words words;
  };
  for (const Row& row : std::vector<Row>{
           {"/usr/bin/c++  -O0\t-c a.cpp", {"/usr/bin/c++", "-O0", "-c", "a.cpp"}},
           // CMake's escaping of a string definition in compile_commands.json
           {R"(c++ -DTO_PREFIX=\"../..\" -DDOC="share/doc x")", {"c++", "-DTO_PREFIX=\"../..\"", "-DDOC=share/doc x"}},
           {R"(cc 'a b'"c\"d"e\ f)", {"cc", "a bc\"de f"}},
           {R"(cc "a\nb" '')", {"cc", "a\\nb", ""}},
           {"", {}},
       }) {
    EXPECT_EQ(split_command_words(row.command), row.words) << row.command;
  }
}

TEST(CommandWords, AnUnclosedQuoteIsRefused) {
  EXPECT_THROW(split_command_words("cc 'a.cpp"), std::invalid_argument);
  EXPECT_THROW(split_command_words("cc \"a.cpp"), std::invalid_argument);
}

}  // namespace
