// _CanDump: takes one new frame from the receiver's exchange files and marks it taken.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <limits>

#include "macro_runtime/device.h"
#include "src/device/device_calls.h"
#include "src/device/device_paths.h"

namespace {

constexpr uint64_t kRecordSize = sizeof(CanDumpRecord);

// Opens an exchange file for reading and writing; creates it empty when it is missing. Never
// truncates: the receiver may create the file between a failed open and the creation.
FILE* open_exchange_file(const char* path) {
  FILE* file = macro_runtime::device_fopen(path, "rb+");
  if (file != nullptr) return file;
  const int fd = macro_runtime::device_open(path, O_RDWR | O_CREAT, 0666);
  if (fd == -1) return nullptr;
  file = fdopen(fd, "rb+");
  if (file == nullptr) macro_runtime::device_close(fd);
  return file;
}

// Seeks to a 64-bit record offset; false when the offset lies beyond what the file can reach.
bool seek_to(FILE* file, uint64_t offset) {
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool read_record(FILE* file, uint64_t offset, CanDumpRecord* record) {
  return seek_to(file, offset) && fread(record, sizeof *record, 1, file) == 1;
}

// Copies the frame out, marks it taken in place and closes the file. Returns its length.
int take_record(FILE* file, uint64_t offset, CanDumpRecord* record, uint8_t* data) {
  memcpy(data, record->data, sizeof record->data);
  record->flag = MACRO_CAN_FLAG_TAKEN;
  if (seek_to(file, offset)) fwrite(record, sizeof *record, 1, file);
  fclose(file);
  return record->length;
}

int take_standard(uint32_t id, uint8_t* data) {
  char path[macro_runtime::kDevicePathCapacity];
  FILE* file = open_exchange_file(macro_runtime::device_path(path, MACRO_CAN_STANDARD_FILE));
  if (file == nullptr) return 0;
  const uint64_t offset = kRecordSize * id;  // up to 64 GiB: never wraps to another record
  CanDumpRecord record;
  if (!read_record(file, offset, &record) || record.flag != MACRO_CAN_FLAG_NEW) {
    fclose(file);
    return 0;
  }
  return take_record(file, offset, &record, data);
}

int take_extended(uint32_t id, uint8_t* data) {
  char path[macro_runtime::kDevicePathCapacity];
  FILE* file = open_exchange_file(macro_runtime::device_path(path, MACRO_CAN_EXTENDED_FILE));
  if (file == nullptr) return 0;
  const off_t end = fseeko(file, 0, SEEK_END) == 0 ? ftello(file) : -1;
  const uint64_t size = end > 0 ? static_cast<uint64_t>(end) : 0;
  CanDumpRecord record;
  for (uint64_t offset = 0; offset < size; offset += kRecordSize) {
    if (!read_record(file, offset, &record)) break;  // a trailing part record ends the search
    if (record.id == id && record.flag == MACRO_CAN_FLAG_NEW) {
      return take_record(file, offset, &record, data);
    }
  }
  fclose(file);
  return 0;
}

}  // namespace

extern "C" {

int _CanDump(uint32_t id, uint8_t* data, int32_t extended) {
  return extended != 0 ? take_extended(id, data) : take_standard(id, data);
}

}
