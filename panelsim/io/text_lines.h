#ifndef PANELSIM_IO_TEXT_LINES_H
#define PANELSIM_IO_TEXT_LINES_H

// Reads a text file that a command-line option names, one line at a time, with bounds: a
// folder, an unreadable file, a line longer than the bound (/dev/zero is one endless line) or a
// file larger than the bound is an error, never an empty or cut-short list.

#include <cstddef>
#include <string>
#include <vector>

namespace panelsim {

struct TextLimits {
  size_t line_bytes;
  size_t file_bytes;
};

// The lines without their line ends. Throws std::runtime_error whose message starts with
// "PATH: " or "PATH:LINE: ".
std::vector<std::string> read_text_lines(const std::string& path, const TextLimits& limits);

}  // namespace panelsim

#endif
