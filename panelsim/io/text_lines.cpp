/*
 * Reads a file byte by byte into a list of lines and checks both bounds on the way, so that even
 * an endless input stops at a bound with an exception.
 */
#include "panelsim/io/text_lines.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace panelsim {

std::vector<std::string> read_text_lines(const std::string& path, const TextLimits& limits) {
  const auto fail = [&](const std::string& why) { throw std::runtime_error(path + ": " + why); };
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) fail(std::strerror(errno));
  struct stat info {};
  // On Linux fopen for reading succeeds on a folder, so fstat has to tell.
  if (::fstat(::fileno(file.get()), &info) == 0 && S_ISDIR(info.st_mode)) fail("is a folder, not a file");
  std::vector<std::string> lines;
  std::string line;
  size_t total = 0;
  bool open_line = false;
  for (int c; (c = std::fgetc(file.get())) != EOF;) {
    if (++total > limits.file_bytes) {
      fail("holds more than " + std::to_string(limits.file_bytes) + " bytes, the most it may hold");
    }
    if (c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      open_line = false;
      continue;
    }
    open_line = true;
    // Tested before the byte is added: with line_bytes 4, "abcd" passes and a fifth byte throws.
    if (line.size() == limits.line_bytes) {
      throw std::runtime_error(path + ":" + std::to_string(lines.size() + 1) + ": the line is longer than " +
                               std::to_string(limits.line_bytes) + " bytes");
    }
    line += static_cast<char>(c);
  }
  if (std::ferror(file.get())) fail(std::string("cannot read: ") + std::strerror(errno));
  // Only a last line without a newline is still open here, so a final newline adds no empty line.
  if (open_line) lines.push_back(std::move(line));
  return lines;
}

}  // namespace panelsim
