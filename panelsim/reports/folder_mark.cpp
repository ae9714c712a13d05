/*
 * Tells panelsim's own folders from a user's: it looks for the mark first and only without one
 * sorts the entries into earlier and foreign, and it shortens such lists of names for a message.
 */
#include "panelsim/reports/folder_mark.h"

#include <algorithm>
#include <system_error>

#include "panelsim/text/input_excerpt.h"

namespace panelsim::scenario {
namespace {

constexpr size_t kNamesShown = 3;

}  // namespace

FolderContents read_folder_contents(const std::filesystem::path& folder, const char* mark,
                                    const MadeBeforeMarks& made_before_marks) {
  FolderContents contents;
  std::error_code ec;
  // The status is that of the entry itself, so a link with the mark's name counts even when its
  // target is gone. A failure here reads as unmarked, and the loop below then meets the unreadable
  // folder itself.
  contents.marked = std::filesystem::exists(std::filesystem::symlink_status(folder / mark, ec));
  if (contents.marked) return contents;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    // Without a predicate every entry is foreign.
    std::vector<std::string>& list = made_before_marks && made_before_marks(*it) ? contents.earlier : contents.foreign;
    list.push_back(it->path().filename().string());
  }
  if (ec) contents.problem = "cannot read " + folder.string() + ": " + ec.message();
  std::sort(contents.earlier.begin(), contents.earlier.end());
  std::sort(contents.foreign.begin(), contents.foreign.end());
  return contents;
}

std::string first_names(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
    if (i > 0) text += ", ";
    text += shows_plainly(names[i]) ? names[i] : input_excerpt(names[i]);
  }
  // Four names give three and then "...".
  if (names.size() > kNamesShown) text += ", ...";
  return text;
}

}  // namespace panelsim::scenario
