#ifndef TOOLS_CAN_EXCHANGE_STORE_H
#define TOOLS_CAN_EXCHANGE_STORE_H

// How the receiver keeps the exchange files up to date: each stored frame becomes a
// CanDumpRecord with flag MACRO_CAN_FLAG_NEW, the data zero-padded to 8 bytes.
// - Standard frames: the record at byte 16 * id of the standard file.
// - Extended frames: over the first whole record of the same id in the extended file, or else
//   at the end (a trailing part record, which nobody reads, is overwritten).
// Files are created when missing and never truncated.

#include <string>

#include "can/can_frame.h"

namespace can_standin {

// Creates the file empty when it is missing. Returns false (errno set) on failure.
bool create_exchange_file(const std::string& path);

// Stores `frame` into the file for its kind. Returns false (errno set) on failure.
bool store_frame(const std::string& standard_path, const std::string& extended_path,
                 const CanFrame& frame);

}  // namespace can_standin

#endif
