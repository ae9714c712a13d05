#ifndef PANELSIM_CHECKS_GOLDEN_H
#define PANELSIM_CHECKS_GOLDEN_H

// The screen against golden frames: pixels compared in memory (no PNG is encoded for a match),
// and for a mismatch the actual frame and a difference image written beside the case. Every PNG
// is written to a new file that is then renamed into place.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "panelsim/graphics/screen.h"
#include "panelsim/checks/observation.h"
#include "panelsim/scenario/scenario.h"

namespace panelsim::scenario {

// An 8-8-8 (CAIRO_FORMAT_RGB24) copy of the screen, as frames show it.
Surface screen_copy(const Screen& screen);

// 0xRRGGBB of pixel (x, y) of an RGB24 or ARGB32 surface.
uint32_t pixel_at(cairo_surface_t* surface, int x, int y);

// The largest channel difference of two colours.
int channel_distance(uint32_t a, uint32_t b);

struct FrameComparison {
  std::string problem;        // the golden file cannot be read, or the sizes differ
  uint64_t differing = 0;     // pixels whose channels differ by more than the tolerance
  int largest = 0;            // the largest channel difference found
  int first_x = -1, first_y = -1;
};

FrameComparison compare_with_golden(cairo_surface_t* actual, const std::filesystem::path& golden,
                                    int channel_tolerance);

// Writes `actual` to <stem>.actual.png and, when the golden file reads, <stem>.diff.png: the
// golden frame dimmed, pixels beyond the tolerance in magenta. Returns the paths written.
std::vector<std::filesystem::path> write_mismatch_images(cairo_surface_t* actual,
                                                         const std::filesystem::path& golden,
                                                         int channel_tolerance,
                                                         const std::filesystem::path& stem);

// Checks the place of every golden file of the scenario (golden_place_problem) and makes its
// path absolute. Returns "FILE:LINE:COLUMN: problem" of the first refused, at its golden key, or
// an empty string.
std::string place_golden_files(Scenario& scenario);

// Why `golden` cannot be a golden file of a scenario file in `folder`: it is no .png file, or it
// lies outside the folder (by its name or once links are followed). Empty when it can.
std::string golden_place_problem(const std::filesystem::path& golden, const std::filesystem::path& folder);

// Where the cases of one run note which case wrote which golden frame (a folder of the run's
// output folder, shared by its processes), and the case that writes now. An empty folder: no
// notes.
struct GoldenWrites {
  std::filesystem::path folder;
  std::string case_name;
};

// Two cases of one run write one golden frame with different screens.
class GoldenConflict : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `actual` as the golden file, into a new file renamed over the old one; returns an empty
// string or the problem. When a case of this run wrote the golden file already, nothing is
// written: the same screen is fine, a different one throws GoldenConflict naming both cases.
std::string write_golden(cairo_surface_t* actual, const std::filesystem::path& golden,
                         const GoldenWrites& writes = {});

}  // namespace panelsim::scenario

#endif
