#ifndef PANELSIM_DATA_FILE_LOCK_H
#define PANELSIM_DATA_FILE_LOCK_H

// An exclusive advisory lock (flock) on a file, held while the object lives: one simulator
// session at a time may own a file that it rewrites from its own copy, such as the retentive
// state. The system drops the lock when the process ends, also when it is killed.

#include <filesystem>

namespace panelsim {

class FileLock {
 public:
  enum class Result { kLocked, kHeldElsewhere, kFailed };

  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens (creating it if missing) and locks `path` without waiting; errno tells why on kFailed.
  Result lock(const std::filesystem::path& path);

 private:
  int fd_ = -1;
};

}  // namespace panelsim

#endif
