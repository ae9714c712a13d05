// The words of the records of generic words, named once with their kinds beside each record
// (MACRO_WORDS_<ID>): the trace shows each word as its kind says, and the docs' record tables say
// what the kinds say.
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "panelsim/commands/command_catalog.h"
#include "panelsim/dispatch/trace.h"
#include "panelsim/dispatch/trace_decode.h"

namespace {

using panelsim::carries_address;
using panelsim::command_name;
using panelsim::command_words_of;
using panelsim::kCommandCount;
using panelsim::WordKind;

// The "words" list of the trace line of a request of `command` whose word k holds 0x1000 + k.
std::vector<std::string> traced_words(int command) {
  alignas(8) MacroWord record[8] = {};
  for (int k = 0; k < 8; ++k) record[k] = 0x1000 + k;
  std::ostringstream out;
  panelsim::Trace trace(&out);
  trace.begin("m", command_name(command), 1);
  panelsim::decode_request(trace, command, record);
  trace.end(0, 0);
  std::smatch match;
  const std::string line = out.str();
  if (!std::regex_search(line, match, std::regex(R"("words":\[([^\]]*)\])"))) return {};
  std::vector<std::string> words;
  std::stringstream list(match[1].str());
  for (std::string word; std::getline(list, word, ',');) words.push_back(word);
  return words;
}

TEST(RecordWords, TheTraceShowsEachWordAsItsKindSays) {
  for (int command = 0; command < kCommandCount; ++command) {
    const panelsim::CommandWords& words = command_words_of(command);
    if (words.count == 0) continue;
    const std::vector<std::string> traced = traced_words(command);
    ASSERT_EQ(traced.size(), words.count) << command_name(command);
    for (size_t k = 0; k < words.count; ++k) {
      const std::string number = std::to_string(0x1000 + k);
      const std::string hex = "\"0x" + (std::stringstream() << std::hex << 0x1000 + k).str() + "\"";
      EXPECT_EQ(traced[k], carries_address(words.words[k].kind) ? hex : number)
          << command_name(command) << " word " << k + 1 << " (" << words.words[k].name << ")";
    }
  }
  // The buffers and the places for answers that a change once showed as plain numbers.
  const struct {
    int command;
    size_t word;  // from 1
  } addresses[] = {{panelsim::kOutport, 2}, {panelsim::kInport, 2}, {panelsim::kSqlSelect, 3},
                   {panelsim::kSqlSelect, 4}, {panelsim::kDrawPie, 1}, {panelsim::kDrawPie, 4}};
  for (const auto& a : addresses) {
    const std::vector<std::string> traced = traced_words(a.command);
    ASSERT_GE(traced.size(), a.word) << command_name(a.command);
    EXPECT_EQ(traced[a.word - 1].rfind("\"0x", 0), 0u) << command_name(a.command) << " word " << a.word;
  }
}

// What a docs cell says of a word of `kind`: an address kind is "address of ...", a handle says
// so, and an integer is never called an address.
bool cell_says(WordKind kind, const std::string& cell) {
  const bool address = cell.rfind("address of", 0) == 0;
  switch (kind) {
    case WordKind::kAddress:
    case WordKind::kText: return address;
    case WordKind::kTable:
    case WordKind::kHandle: return !address && cell.find("handle") != std::string::npos;
    case WordKind::kValue:
    case WordKind::kLength: return !address && cell.find("handle") == std::string::npos;
  }
  return false;
}

std::filesystem::path docs(const char* page) {
  return std::filesystem::path(DEMO_PROJECT).parent_path() / ".." / ".." / "docs" / page;
}

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The word cells of every row of host-services.md's tables whose header has "Word 1": by
// command name, the cells of Word 1, Word 2, ... ("as "SqlSelect"" resolved to that row's cell).
std::map<std::string, std::vector<std::string>> documented_words() {
  std::ifstream file(docs("host-services.md"));
  std::map<std::string, std::vector<std::string>> rows;
  std::vector<int> word_columns;  // of the table being read
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("|", 0) != 0) {
      word_columns.clear();
      continue;
    }
    std::vector<std::string> cells;
    std::stringstream split(line.substr(1));
    for (std::string cell; std::getline(split, cell, '|');) cells.push_back(trimmed(cell));
    if (cells.size() > 1 && cells[1] == "Word 1") {
      word_columns.clear();
      for (size_t i = 1; i < cells.size(); ++i) {
        if (cells[i].rfind("Word ", 0) == 0) word_columns.push_back(static_cast<int>(i));
      }
      continue;
    }
    if (word_columns.empty() || cells.empty() || cells[0].size() < 2 || cells[0][0] != '"') continue;
    std::vector<std::string> words;
    for (int column : word_columns) {
      std::string cell = column < static_cast<int>(cells.size()) ? cells[column] : "";
      std::smatch same;
      if (std::regex_search(cell, same, std::regex(R"re(^as "(\w+)")re")) && rows.count(same[1])) {
        cell = rows[same[1]][words.size()];
      }
      words.push_back(cell);
    }
    rows[cells[0].substr(1, cells[0].size() - 2)] = words;
  }
  return rows;
}

// panelsim.md's list of the "DrawPie" words: "1 = address of an `ArcGeometry`, 2 = ...".
std::vector<std::string> documented_draw_pie_words() {
  std::ifstream file(docs("panelsim.md"));
  std::string item;
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("- \"DrawPie\" words:", 0) == 0) {
      item = line;
    } else if (!item.empty() && line.rfind("  ", 0) == 0) {
      item += " " + trimmed(line);
    } else if (!item.empty()) {
      break;
    }
  }
  std::vector<std::string> words;
  const std::regex word(R"((\d+) = ([^,]+))");
  for (auto it = std::sregex_iterator(item.begin(), item.end(), word); it != std::sregex_iterator(); ++it) {
    words.push_back(trimmed((*it)[2]));
  }
  return words;
}

TEST(RecordWords, TheDocsNameEachWordAsItsKindSays) {
  const auto rows = documented_words();
  ASSERT_FALSE(rows.empty()) << docs("host-services.md");
  for (int command = 0; command < kCommandCount; ++command) {
    const panelsim::CommandWords& words = command_words_of(command);
    if (words.count == 0) continue;
    std::vector<std::string> cells;
    if (command == panelsim::kDrawPie) {
      cells = documented_draw_pie_words();
    } else {
      const auto row = rows.find(command_name(command));
      ASSERT_NE(row, rows.end()) << command_name(command) << " has no row in host-services.md";
      cells = row->second;
    }
    ASSERT_GE(cells.size(), words.count) << command_name(command);
    for (size_t k = 0; k < cells.size(); ++k) {
      if (k >= words.count) {
        EXPECT_EQ(cells[k], "") << command_name(command) << " has no word " << k + 1;
        continue;
      }
      EXPECT_TRUE(cell_says(words.words[k].kind, cells[k]))
          << command_name(command) << " word " << k + 1 << " (" << words.words[k].name << "): \"" << cells[k]
          << "\" does not say what its kind says";
    }
  }
}

}  // namespace
