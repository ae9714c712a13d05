#ifndef PANELSIM_FRAME_WRITER_H
#define PANELSIM_FRAME_WRITER_H

// Writes the screen as numbered PNG frames: <folder>/0001-<macro>.png, 0002-..., counted over
// the whole simulator session. When a session starts, frames of an earlier session (files named
// NNNN-*.png, four digits or more) are removed from the folder, so that it holds only this session's pictures.
// A frame whose pixels equal the last frame written for the same macro is not written again (a
// macro run again mostly shows what it showed before): the numbers count every frame shown, so a
// gap in them stands for frames that repeated an earlier one of their macro.

#include <cairo.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "panelsim/graphics/pixel_copy.h"

namespace panelsim {

class FrameWriter {
 public:
  // An empty folder writes no frames (the screen is still updated).
  explicit FrameWriter(std::filesystem::path folder) : folder_(std::move(folder)) {}

  bool enabled() const { return !folder_.empty(); }
  const std::filesystem::path& folder() const { return folder_; }
  // Creates the folder and removes earlier frames; returns an empty string or the problem.
  std::string prepare();
  // Writes `screen` as the next frame, unless its pixels equal those of the last frame written
  // for `macro`; returns false (with the reason in *problem) on failure.
  bool write(cairo_surface_t* screen, const std::string& macro, std::string* problem);
  const std::vector<std::filesystem::path>& written() const { return written_; }
  // Frames shown (written or not), and those not written because they equalled the last one of
  // their macro.
  int shown() const { return next_ - 1; }
  int identical() const { return identical_; }

 private:
  std::filesystem::path folder_;
  std::vector<std::filesystem::path> written_;
  int next_ = 1;
  int identical_ = 0;
  std::map<std::string, PixelCopy> last_;  // the last frame written, by macro
};

}  // namespace panelsim

#endif
