#include "panelsim/reports/output_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include "panelsim/reports/folder_mark.h"

namespace panelsim::scenario {
namespace {

constexpr char kHeader[] =
    "# panelsim test: the folders the last run made here; the next run removes these, and only these\n";

// What a panelsim before the note made: "003-name" case folders.
bool old_case_folder(const std::filesystem::directory_entry& entry) {
  static const std::regex name("[0-9]{3}-[A-Za-z0-9_-]*");
  std::error_code ec;
  return entry.is_directory(ec) && !entry.is_symlink(ec) &&
         std::regex_match(entry.path().filename().string(), name);
}

bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name != OutputFolder::kNote;
}

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

}  // namespace

OutputFolder::OutputFolder(const std::filesystem::path& root, const std::vector<std::string>& case_folders,
                           std::ostream& err)
    : root_(root) {
  std::error_code ec;
  std::filesystem::create_directories(root_, ec);
  if (ec || !std::filesystem::is_directory(root_, ec)) {
    fail("cannot make the output folder " + root_.string() + (ec ? ": " + ec.message() : ""));
  }
  const std::filesystem::path note = root_ / kNote;
  // Not yet marked: panelsim takes an empty folder, or one of an earlier panelsim's case folders.
  const FolderContents contents = read_folder_contents(root_, kNote, old_case_folder);
  if (!contents.problem.empty()) fail(contents.problem);
  if (!contents.foreign.empty()) {
    fail("the output folder " + root_.string() + " is not panelsim's: it holds " + first_names(contents.foreign) +
         " and no " + kNote + " (panelsim removes only what it made; name a new or empty folder with --output)");
  }
  std::set<std::string> owned(contents.earlier.begin(), contents.earlier.end());
  lock_fd_ = ::open(note.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (lock_fd_ < 0) fail("cannot open " + note.string() + ": " + std::strerror(errno));
  try {
    take(case_folders, owned, err);
  } catch (...) {
    ::close(lock_fd_);
    throw;
  }
}

void OutputFolder::take(const std::vector<std::string>& case_folders, std::set<std::string> owned, std::ostream& err) {
  const std::filesystem::path note = root_ / kNote;
  std::error_code ec;
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) fail("cannot lock " + note.string() + ": " + std::strerror(errno));
    err << "panelsim test: another run uses the output folder " << root_.string() << "; waiting for it to end\n";
    while (::flock(lock_fd_, LOCK_EX) != 0) {
      if (errno != EINTR) fail("cannot lock " + note.string() + ": " + std::strerror(errno));
    }
  }
  // The note as the last run left it, read under the lock.
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(lock_fd_, buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] != '#') owned.insert(line);
  }
  owned.insert(kGoldenWrites);
  owned.insert(kWorkingFolders);  // what a run that was killed left of them
  for (const std::string& name : owned) {
    if (!plain_name(name)) continue;
    const std::filesystem::path path = root_ / name;
    const auto status = std::filesystem::symlink_status(path, ec);
    ec.clear();
    if (std::filesystem::is_directory(status)) {
      std::filesystem::remove_all(path, ec);  // links inside are removed, never followed
    } else if (std::filesystem::is_symlink(status)) {
      std::filesystem::remove(path, ec);
    }
    if (ec) fail("cannot remove " + path.string() + " of the last run: " + ec.message());
  }
  // What is left is not panelsim's: one listing of it, not a look-up per case folder.
  const std::unordered_set<std::string> names(case_folders.begin(), case_folders.end());
  for (std::filesystem::directory_iterator entry(root_, ec), end; !ec && entry != end; entry.increment(ec)) {
    const std::string name = entry->path().filename().string();
    if (names.count(name) != 0) {
      fail((root_ / name).string() + " is there and not panelsim's: move it away, or name another folder with --output");
    }
  }
  if (ec) fail("cannot read the output folder " + root_.string() + ": " + ec.message());
  // Named before the first case, so that a run that is killed leaves nothing the next one keeps.
  case_folders_ = case_folders;
  std::vector<std::string> listed = case_folders;
  listed.push_back(kWorkingFolders);
  write_note(listed);
  if (::mkdir(working_root().c_str(), 0777) != 0) {
    fail("cannot make " + working_root().string() + ": " + std::strerror(errno));
  }
}

void OutputFolder::write_note(const std::vector<std::string>& names) {
  std::string listed = kHeader;
  for (const std::string& name : names) listed += name + "\n";
  listed += std::string(kGoldenWrites) + "\n";
  if (::ftruncate(lock_fd_, 0) != 0 ||
      ::pwrite(lock_fd_, listed.data(), listed.size(), 0) != static_cast<ssize_t>(listed.size())) {
    fail("cannot write " + (root_ / kNote).string() + ": " + std::strerror(errno));
  }
}

void OutputFolder::finish() {
  std::error_code ec;
  std::filesystem::remove_all(working_root(), ec);
  if (ec) return;  // the note still names it, for the next run
  const std::unordered_set<std::string> names(case_folders_.begin(), case_folders_.end());
  std::vector<std::string> kept;
  for (std::filesystem::directory_iterator entry(root_, ec), end; !ec && entry != end; entry.increment(ec)) {
    const std::string name = entry->path().filename().string();
    if (names.count(name) != 0) kept.push_back(name);
  }
  if (ec) return;  // the note names every folder this run may have made
  std::sort(kept.begin(), kept.end());
  try {
    write_note(kept);
  } catch (const std::runtime_error&) {  // the note as it was names more than is there
  }
}

OutputFolder::~OutputFolder() {
  finish();  // under the lock, before the next run may take the folder
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace panelsim::scenario
