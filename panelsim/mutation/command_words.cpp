/*
 * Splits a command line in one pass over its characters, collecting the current word until a blank
 * outside quotes ends it. Quotes join the text around them, so -DX="a b"c gives the one word -DX=a
 * bc.
 */
#include "panelsim/mutation/command_words.h"

#include <stdexcept>

namespace panelsim::mutation {

std::vector<std::string> split_command_words(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
      continue;
    }
    // Set before quotes are looked at, so that '' or "" still gives an empty word.
    in_word = true;
    if (c == '\\' && i + 1 < command.size()) {
      word += command[++i];
    } else if (c == '\'') {
      const size_t end = command.find('\'', i + 1);
      if (end == std::string::npos) throw std::invalid_argument("unclosed ' in the command: " + command);
      word += command.substr(i + 1, end - i - 1);
      i = end;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= command.size()) throw std::invalid_argument("unclosed \" in the command: " + command);
        if (command[i] == '"') break;
        // Before other characters the backslash stays in the word: "a\n" keeps all three
        // characters.
        if (command[i] == '\\' && i + 1 < command.size() &&
            (command[i + 1] == '"' || command[i + 1] == '\\' || command[i + 1] == '$')) {
          ++i;
        }
        word += command[i];
      }
    } else {
      word += c;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

}  // namespace panelsim::mutation
