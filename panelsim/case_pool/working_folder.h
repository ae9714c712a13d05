#ifndef PANELSIM_CASE_POOL_WORKING_FOLDER_H
#define PANELSIM_CASE_POOL_WORKING_FOLDER_H

// The working folder of a case process: the folder its cases run in, one after another, so that
// a case that leaves nothing costs no folder of its own (making thousands of folders in one
// output folder at once had the cases wait on the folder's lock in the kernel). The working
// folders of a run lie in one folder of the run's (`<output>/.panelsim-work`), each named after
// its process, so that the runner finds the folder of a process that died during a case. A case
// that keeps what it left has its working folder renamed to its case folder, and the next case
// gets a new working folder of the same name.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace panelsim::scenario {

// The working folder of the case process `pid` in the run's folder of working folders.
std::filesystem::path working_folder_of(const std::filesystem::path& working_root, pid_t pid);

// Renames the folder `from` to `to`, never over something that is there already. Returns "", or
// what went wrong.
std::string rename_folder(const std::filesystem::path& from, const std::filesystem::path& to);

// `text` with the working folder's path `working` named as the case's folder `kept`, where its
// files are once the case is over (a message of the case names the folder it ran in).
void name_case_folder(std::string& text, const std::string& working, const std::string& kept);

// The working folder of this process, as its cases use it.
class WorkingFolder {
 public:
  explicit WorkingFolder(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }
  // Makes the folder unless it is there from the case before, and changes into it, so that a
  // file that the macro opens by a relative path is found in it. Throws std::runtime_error.
  void enter();
  // The folder, with what the case left, becomes `case_folder`; the next enter() makes a new one.
  // Returns "", or what went wrong (the folder is then emptied for the next case).
  std::string keep_as(const std::filesystem::path& case_folder);
  // Removes what the folder holds, for the next case. Returns "", or what went wrong (the next
  // enter() then makes the folder afresh).
  std::string empty_out();

 private:
  std::filesystem::path path_;
  bool made_ = false;  // the folder is there, made by this process
};

}  // namespace panelsim::scenario

#endif
