#ifndef PANELSIM_FRAME_WRITER_H
#define PANELSIM_FRAME_WRITER_H

// Writes the screen as numbered PNG frames: <folder>/0001-<macro>.png, 0002-..., counted over
// the whole simulator session. When a session starts, frames of an earlier session (files named
// NNNN-*.png, four digits or more) are removed from the folder, so that it holds only this session's pictures.

#include <cairo.h>

#include <filesystem>
#include <string>
#include <vector>

namespace panelsim {

class FrameWriter {
 public:
  // An empty folder writes no frames (the screen is still updated).
  explicit FrameWriter(std::filesystem::path folder) : folder_(std::move(folder)) {}

  bool enabled() const { return !folder_.empty(); }
  const std::filesystem::path& folder() const { return folder_; }
  // Creates the folder and removes earlier frames; returns an empty string or the problem.
  std::string prepare();
  // Writes `screen` as the next frame; returns false (with the reason in *problem) on failure.
  bool write(cairo_surface_t* screen, const std::string& macro, std::string* problem);
  const std::vector<std::filesystem::path>& written() const { return written_; }

 private:
  std::filesystem::path folder_;
  std::vector<std::filesystem::path> written_;
  int next_ = 1;
};

}  // namespace panelsim

#endif
