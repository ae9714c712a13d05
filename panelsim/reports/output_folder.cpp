#include "panelsim/reports/output_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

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
  std::string listed = kHeader;
  for (const std::string& name : case_folders) {
    if (std::filesystem::exists(std::filesystem::symlink_status(root_ / name, ec))) {
      fail((root_ / name).string() + " is there and not panelsim's: move it away, or name another folder with --output");
    }
    listed += name + "\n";
  }
  listed += std::string(kGoldenWrites) + "\n";
  if (::ftruncate(lock_fd_, 0) != 0 ||
      ::pwrite(lock_fd_, listed.data(), listed.size(), 0) != static_cast<ssize_t>(listed.size())) {
    fail("cannot write " + note.string() + ": " + std::strerror(errno));
  }
}

OutputFolder::~OutputFolder() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace panelsim::scenario
