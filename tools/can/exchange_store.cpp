/*
 * Writes received frames as fixed-size records into one of two files. A standard id gives the
 * record's position directly, while an extended id is searched for from the start of its file.
 * Search and write are separate steps, which suits candump2's loop of one connection at a time.
 */
#include "can/exchange_store.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "macro_runtime/device_types.h"

namespace can_standin {
namespace {

constexpr off_t kRecordSize = sizeof(CanDumpRecord);

int open_file(const std::string& path) {
  return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
}

// Where an extended frame of `id` goes: its first whole record, or the end of the whole records.
off_t extended_slot(int fd, uint32_t id) {
  CanDumpRecord record;
  off_t offset = 0;
  // A short read ends the search: with 16-byte records, a 40-byte file without the id gives offset
  // 32.
  while (pread(fd, &record, sizeof record, offset) == static_cast<ssize_t>(sizeof record)) {
    if (record.id == id) return offset;
    offset += kRecordSize;
  }
  return offset;
}

}  // namespace

bool create_exchange_file(const std::string& path) {
  const int fd = open_file(path);
  if (fd == -1) return false;
  close(fd);
  return true;
}

bool store_frame(const std::string& standard_path, const std::string& extended_path,
                 const CanFrame& frame) {
  const int fd = open_file(frame.extended ? extended_path : standard_path);
  if (fd == -1) return false;
  CanDumpRecord record;
  memset(&record, 0, sizeof record);
  record.flag = MACRO_CAN_FLAG_NEW;
  record.id = frame.id;
  record.length = frame.length < sizeof record.data ? frame.length : sizeof record.data;
  memcpy(record.data, frame.data, record.length);
  // With 16-byte records, id 0x123 (291) goes to byte 4656. Writing past the end leaves a gap that
  // reads as zeros.
  const off_t offset = frame.extended ? extended_slot(fd, frame.id) : kRecordSize * frame.id;
  const bool stored = pwrite(fd, &record, sizeof record, offset) ==
                      static_cast<ssize_t>(sizeof record);
  const int saved = errno;
  close(fd);
  errno = saved;
  return stored;
}

}  // namespace can_standin
