#include "panelsim/data/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace panelsim {

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);  // closing drops the lock
}

FileLock::Result FileLock::lock(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Result::kFailed;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return error == EWOULDBLOCK ? Result::kHeldElsewhere : Result::kFailed;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  return Result::kLocked;
}

}  // namespace panelsim
