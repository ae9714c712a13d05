#ifndef PANELSIM_REPORTS_OUTPUT_FOLDER_H
#define PANELSIM_REPORTS_OUTPUT_FOLDER_H

// The output folder of `panelsim test`, which holds the case folders of one run. panelsim marks
// it as its own with a note, .panelsim-output, naming the folders the last run made in it; a run
// removes those and only those, so that the folder shows this run and nothing else is ever
// deleted. The note is also the folder's lock: a run holds it until it ends, and a second run on
// the same folder waits for it.
//
// The cases run in working folders of their processes, in a folder of the run's
// (.panelsim-work); a case that keeps what it left has its working folder renamed to its case
// folder, and a passing case that left nothing has no folder. When the run ends, the working
// folders are removed and the note names the case folders that are there.

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace panelsim::scenario {

class OutputFolder {
 public:
  // Takes `root` for this run, whose case folders are `case_folders` (plain names): makes the
  // folder, or checks that panelsim made it; waits (saying so on `err`) while another run holds
  // it; removes the folders the last run made; notes this run's. Throws std::runtime_error when
  // the folder is not panelsim's (a folder that holds other files and no note), or one of this
  // run's folders is there and not panelsim's.
  OutputFolder(const std::filesystem::path& root, const std::vector<std::string>& case_folders, std::ostream& err);
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // The folder of the cases' working folders, made for this run and removed with it.
  std::filesystem::path working_root() const { return root_ / kWorkingFolders; }
  // Where the cases note which golden frames they wrote (golden.h).
  std::filesystem::path golden_writes() const { return root_ / kGoldenWrites; }

  static constexpr const char* kNote = ".panelsim-output";
  static constexpr const char* kGoldenWrites = ".golden-writes";
  static constexpr const char* kWorkingFolders = ".panelsim-work";

 private:
  // Locks the note, removes what it and `owned` name, notes `case_folders`.
  void take(const std::vector<std::string>& case_folders, std::set<std::string> owned, std::ostream& err);
  // Writes the note: its header, then `names`.
  void write_note(const std::vector<std::string>& names);
  // When the run ends: the working folders go, and the note names what is left of this run's.
  void finish();

  std::filesystem::path root_;
  std::vector<std::string> case_folders_;  // this run's
  int lock_fd_ = -1;
};

}  // namespace panelsim::scenario

#endif
