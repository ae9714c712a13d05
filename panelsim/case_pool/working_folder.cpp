#include "panelsim/case_pool/working_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace panelsim::scenario {

std::filesystem::path working_folder_of(const std::filesystem::path& working_root, pid_t pid) {
  return working_root / std::to_string(pid);
}

std::string rename_folder(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return "";
  int error = errno;
  if (error == EINVAL) {  // a file system without RENAME_NOREPLACE: the same, not atomically
    struct stat there;
    if (::lstat(to.c_str(), &there) == 0) {
      error = EEXIST;
    } else if (::rename(from.c_str(), to.c_str()) == 0) {
      return "";
    } else {
      error = errno;
    }
  }
  if (error == EEXIST || error == ENOTEMPTY) return to.string() + " is there already (not made by this run)";
  return "cannot rename " + from.string() + " to " + to.string() + ": " + std::strerror(error);
}

void name_case_folder(std::string& text, const std::string& working, const std::string& kept) {
  for (size_t at = text.find(working); at != std::string::npos; at = text.find(working, at)) {
    const size_t after = at + working.size();
    if (after < text.size() && text[after] >= '0' && text[after] <= '9') {  // another process's
      at = after;
      continue;
    }
    text.replace(at, working.size(), kept);
    at += kept.size();
  }
}

void WorkingFolder::enter() {
  // The folder of the case before, entered again: a macro may have changed the process's folder.
  // One that the case removed (its macro may) is made again.
  if (made_ && ::chdir(path_.c_str()) == 0) return;
  made_ = false;
  std::error_code ec;
  // A folder of this name is left only by a process of this number that died (the runner then
  // took it) or by a run that was killed: nothing in it is a case's.
  if (::mkdir(path_.c_str(), 0777) != 0) {
    std::filesystem::remove_all(path_, ec);
    std::filesystem::create_directories(path_, ec);
  }
  if (ec) throw std::runtime_error("cannot make the case's working folder " + path_.string() + ": " + ec.message());
  if (::chdir(path_.c_str()) != 0) {
    throw std::runtime_error("cannot change into " + path_.string() + ": " + std::strerror(errno));
  }
  made_ = true;
}

std::string WorkingFolder::keep_as(const std::filesystem::path& case_folder) {
  std::string problem = rename_folder(path_, case_folder);
  if (problem.empty()) {
    made_ = false;
    return "";
  }
  empty_out();  // should that fail, the next enter() makes the folder afresh
  return problem;
}

std::string WorkingFolder::empty_out() {
  std::error_code ec;
  std::vector<std::filesystem::path> entries;
  for (std::filesystem::directory_iterator entry(path_, ec), end; !ec && entry != end; entry.increment(ec)) {
    entries.push_back(entry->path());
  }
  for (size_t i = 0; !ec && i < entries.size(); ++i) {
    std::filesystem::remove_all(entries[i], ec);  // links inside are removed, never followed
  }
  if (!ec) return "";
  made_ = false;
  return "cannot empty the case's working folder " + path_.string() + ": " + ec.message();
}

}  // namespace panelsim::scenario
