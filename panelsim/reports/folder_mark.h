#ifndef PANELSIM_REPORTS_FOLDER_MARK_H
#define PANELSIM_REPORTS_FOLDER_MARK_H

// The folders that `panelsim test` clears for each run (the output folder, the coverage report's
// folder) are marked as panelsim's by a file of its own in them. panelsim takes a folder that is
// new, empty or marked, or that holds nothing but what a panelsim before the marks made there,
// and never one that holds anything else: what panelsim removes is only ever what it made.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace panelsim::scenario {

using MadeBeforeMarks = std::function<bool(const std::filesystem::directory_entry&)>;

struct FolderContents {
  bool marked = false;               // the folder holds the mark
  // Unmarked only: what `made_before_marks` took for an earlier panelsim's, and everything else
  // (the folder is not panelsim's unless this is empty), each sorted by name.
  std::vector<std::string> earlier;
  std::vector<std::string> foreign;
  std::string problem;               // the folder could not be read; empty otherwise
};

// What the folder `folder`, which exists, holds for the mark file `mark`.
FolderContents read_folder_contents(const std::filesystem::path& folder, const char* mark,
                                    const MadeBeforeMarks& made_before_marks);

// The first names of `names` for a message: "index.html, notes.txt, ..." (a few, then "...").
std::string first_names(const std::vector<std::string>& names);

}  // namespace panelsim::scenario

#endif
