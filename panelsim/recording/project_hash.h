#pragma once
// The hash a recording names its project file by, so that a replay can tell whether the project
// it runs is the one that was recorded.
#include <optional>
#include <string>

namespace panelsim {

// The SHA-256 of `bytes` as 64 lowercase hex digits.
std::string sha256_hex(const std::string& bytes);

// The SHA-256 of the file at `path`, or nothing when it cannot be read.
std::optional<std::string> file_sha256_hex(const std::string& path);

}  // namespace panelsim
