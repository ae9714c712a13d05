/*
 * Reads, compares and writes PNG frames of the screen, and decides where a golden frame may lie
 * and which case of a run may write it. place_golden_files goes through a scenario first, refusing
 * golden paths outside its folder and making the others absolute. A check then either compares a
 * screen with the golden frame in memory, or replaces that frame through write_golden. Files are
 * written by save_png and read by load_png, so both paths share one way of reporting problems: a
 * string that is empty on success. Cases in separate processes are kept apart by a locked note
 * file for each golden frame.
 */
#include "panelsim/checks/golden.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "panelsim/project/toml_guard.h"
#include "panelsim/graphics/png_encoder.h"

namespace panelsim::scenario {
namespace {

// Frames' own encoder (png_encoder.h), into a new file beside `path` that is then renamed over it:
// a reader never sees half a PNG, a failed write (a full disk) leaves the old file as it was, and
// a link planted at `path` is replaced, not followed. Empty on success.
std::string save_png(cairo_surface_t* surface, const std::filesystem::path& path) {
  // The temporary file has to be in the target's own folder, because rename works only within one
  // filesystem. A bare file name has no parent path, hence the ".".
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // O_EXCL: never through a link
  if (fd < 0) return "cannot write " + path.string() + ": " + std::strerror(errno);
  ::fchmod(fd, 0644);  // mkstemp's 0600 would hide a golden frame from the user's group
  // From here the stream owns fd: the fclose below closes it too, so only the branch where fdopen
  // fails closes it directly.
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    ::close(fd);
    ::unlink(temp.c_str());
    return "cannot write " + path.string();
  }
  std::string problem = write_png(surface, file);
  // fflush comes before fsync, since fsync knows nothing of bytes still in the stream's buffer.
  // Syncing before the rename keeps the new name from pointing at data that never reached the
  // disk.
  if (problem.empty() && (std::fflush(file) != 0 || ::fsync(fd) != 0)) {
    problem = "cannot write " + path.string() + ": " + std::strerror(errno);
  }
  if (std::fclose(file) != 0 && problem.empty()) problem = "cannot write " + path.string();
  if (problem.empty() && ::rename(temp.c_str(), path.c_str()) != 0) {
    problem = "cannot write " + path.string() + ": " + std::strerror(errno);
  }
  // Every failure after the stream opened ends here, so no temporary file stays behind. After a
  // successful rename the temporary name is gone and problem is empty.
  if (!problem.empty()) ::unlink(temp.c_str());
  return problem;
}

// Cairo's read callback must deliver exactly `length` bytes or fail, while read may return fewer,
// so it loops until the request is filled. End of file before that counts as an error, which is
// how a truncated PNG is noticed.
cairo_status_t read_from_fd(void* closure, unsigned char* data, unsigned int length) {
  const int fd = *static_cast<int*>(closure);
  while (length > 0) {
    const ssize_t n = ::read(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return CAIRO_STATUS_READ_ERROR;
    data += n;
    length -= static_cast<unsigned int>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

// Returns null exactly when it gives up, with the reason in *problem, so callers test the surface
// alone.
Surface load_png(const std::filesystem::path& path, std::string* problem) {
  // A FIFO or a device as the golden file would block the reader or feed it without end.
  int fd = open_regular_file(path, "golden frame", problem);
  if (fd < 0) return nullptr;
  Surface surface(cairo_image_surface_create_from_png_stream(&read_from_fd, &fd));
  ::close(fd);
  // Cairo reports a failed decode through the status of a non-null surface, so a null test would
  // not catch it.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    *problem = "cannot read the golden frame " + path.string() + ": " +
               cairo_status_to_string(cairo_surface_status(surface.get()));
    return nullptr;
  }
  cairo_surface_flush(surface.get());
  return surface;
}

// A name for the note of who wrote `golden` in this run: FNV-1a of its path.
std::string note_name(const std::filesystem::path& golden) {
  // The path is normalized first, so that "a/./b.png" and "a/b.png" share one note. The result is
  // 16 hex digits, zero-padded, which makes a plain file name without any slash.
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : golden.lexically_normal().string()) hash = (hash ^ c) * 1099511628211ull;
  char name[32];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return name;
}

// Purely lexical, so both paths must be absolute and normalized by the caller. For folder /s,
// /s/g/a.png becomes "g/a.png" and passes, while /t/a.png becomes "../t/a.png" and fails. The
// folder itself (".") does not count as inside.
bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::filesystem::path relative = path.lexically_relative(folder);
  if (relative.empty() || relative == ".") return false;
  for (const auto& part : relative) {
    if (part == "..") return false;
  }
  return true;
}

}  // namespace

Surface screen_copy(const Screen& screen) {
  cairo_surface_t* source = screen.surface();
  Surface copy(cairo_image_surface_create(CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(source),
                                          cairo_image_surface_get_height(source)));
  cairo_t* cr = cairo_create(copy.get());
  // SOURCE replaces the target's pixels instead of blending the screen over them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(copy.get());
  return copy;
}

// The coordinates are not checked, so the caller keeps them within the surface. Pending drawing
// must have been flushed before, as this reads the memory directly.
uint32_t pixel_at(cairo_surface_t* surface, int x, int y) {
  const unsigned char* row = cairo_image_surface_get_data(surface) +
                             static_cast<size_t>(y) * cairo_image_surface_get_stride(surface);
  uint32_t value;
  std::memcpy(&value, row + 4 * static_cast<size_t>(x), 4);
  // The top byte is unused in RGB24 and alpha in ARGB32; masking it off keeps it out of
  // comparisons.
  return value & 0xFFFFFF;
}

// The maximum over the channels, not their sum: 0x102030 against 0x112A30 differs by 1 in red, 10
// in green and 0 in blue, which gives 10. The casts to int matter, since an unsigned subtraction
// would wrap for a negative difference.
int channel_distance(uint32_t a, uint32_t b) {
  int largest = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int d = std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    if (d > largest) largest = d;
  }
  return largest;
}

// A set problem means nothing was compared and differing is still 0, so callers must look at
// problem before they take 0 for a match. largest also covers differences within the tolerance:
// with a tolerance of 2 and pixels off by 1, 2 and 5, differing is 1 and largest is 5.
FrameComparison compare_with_golden(cairo_surface_t* actual, const std::filesystem::path& golden,
                                    int channel_tolerance) {
  FrameComparison result;
  Surface expected = load_png(golden, &result.problem);
  if (!expected) return result;
  const int width = cairo_image_surface_get_width(actual);
  const int height = cairo_image_surface_get_height(actual);
  if (cairo_image_surface_get_width(expected.get()) != width ||
      cairo_image_surface_get_height(expected.get()) != height) {
    result.problem = "the golden frame is " + std::to_string(cairo_image_surface_get_width(expected.get())) +
                     "x" + std::to_string(cairo_image_surface_get_height(expected.get())) +
                     ", the screen " + std::to_string(width) + "x" + std::to_string(height);
    return result;
  }
  // Row by row: a row whose bytes are the same in both (most rows) is passed by one memcmp;
  // only the pixels of the others are compared one by one (their unused fourth bytes may differ).
  cairo_surface_flush(actual);
  const unsigned char* actual_rows = cairo_image_surface_get_data(actual);
  const unsigned char* expected_rows = cairo_image_surface_get_data(expected.get());
  const size_t actual_stride = static_cast<size_t>(cairo_image_surface_get_stride(actual));
  const size_t expected_stride = static_cast<size_t>(cairo_image_surface_get_stride(expected.get()));
  // Only the pixels' own bytes: a stride may be longer than the row, and the padding after it has
  // no defined content to compare.
  const size_t row_bytes = 4 * static_cast<size_t>(width);
  for (int y = 0; y < height; ++y) {
    if (std::memcmp(actual_rows + y * actual_stride, expected_rows + y * expected_stride, row_bytes) == 0) {
      continue;
    }
    for (int x = 0; x < width; ++x) {
      const int d = channel_distance(pixel_at(actual, x, y), pixel_at(expected.get(), x, y));
      if (d > result.largest) result.largest = d;
      if (d > channel_tolerance) {
        // Rows run top down and pixels left to right, so the first hit is the topmost one, and the
        // leftmost in its row.
        if (result.differing++ == 0) {
          result.first_x = x;
          result.first_y = y;
        }
      }
    }
  }
  return result;
}

std::vector<std::filesystem::path> write_mismatch_images(cairo_surface_t* actual,
                                                         const std::filesystem::path& golden,
                                                         int channel_tolerance,
                                                         const std::filesystem::path& stem) {
  std::vector<std::filesystem::path> written;
  // The suffix is appended to the text, because replace_extension would cut a stem such as
  // "case.1" down to "case".
  const std::filesystem::path actual_path = stem.string() + ".actual.png";
  // A failed save is not reported as an error; the path is merely absent from the returned list.
  if (save_png(actual, actual_path).empty()) written.push_back(actual_path);
  std::string problem;
  Surface expected = load_png(golden, &problem);
  if (!expected) return written;
  const int width = cairo_image_surface_get_width(actual);
  const int height = cairo_image_surface_get_height(actual);
  // Without equal sizes there is no pixel-by-pixel difference to draw, so the actual frame stands
  // alone.
  if (cairo_image_surface_get_width(expected.get()) != width ||
      cairo_image_surface_get_height(expected.get()) != height) {
    return written;
  }
  Surface diff(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  unsigned char* data = cairo_image_surface_get_data(diff.get());
  const int stride = cairo_image_surface_get_stride(diff.get());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t want = pixel_at(expected.get(), x, y);
      // Shifting the whole word moves low bits of one channel into the next, and the mask clears
      // them: 0xFF8040 becomes 0x3FE010, then 0x3F2010.
      uint32_t shown = (want >> 2) & 0x3F3F3F;  // the golden frame at a quarter of its brightness
      if (channel_distance(pixel_at(actual, x, y), want) > channel_tolerance) shown = 0xFF00FF;
      std::memcpy(data + static_cast<size_t>(y) * stride + 4 * static_cast<size_t>(x), &shown, 4);
    }
  }
  // Cairo has to be told that the pixels were changed behind its back before the surface is used
  // again.
  cairo_surface_mark_dirty(diff.get());
  const std::filesystem::path diff_path = stem.string() + ".diff.png";
  if (save_png(diff.get(), diff_path).empty()) written.push_back(diff_path);
  return written;
}

std::string golden_place_problem(const std::filesystem::path& golden, const std::filesystem::path& folder) {
  // The comparison is case-sensitive, so "a.PNG" is refused.
  if (golden.extension() != ".png") return "golden = \"" + golden.filename().string() + "\" is no .png file";
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::absolute(folder, ec).lexically_normal();
  const std::filesystem::path path = std::filesystem::absolute(golden, ec).lexically_normal();
  // By name, and again once links are followed: a linked folder may lead out of it.
  const std::filesystem::path real_base = std::filesystem::weakly_canonical(base, ec);
  // The weak form accepts a path whose tail does not exist yet, as with a golden frame about to be
  // written for the first time.
  const std::filesystem::path real_path = std::filesystem::weakly_canonical(path, ec);
  if (ec || !inside(path, base) || !inside(real_path, real_base)) {
    return "the golden frame " + golden.string() + " is outside the scenario file's folder " + base.string() +
           ": golden files stay in it or in a folder below it";
  }
  return "";
}

// Changes the scenario in place and stops at the first refusal, so the cases before it already
// have absolute paths by then.
std::string place_golden_files(Scenario& scenario) {
  const std::filesystem::path folder =
      scenario.file.has_parent_path() ? scenario.file.parent_path() : std::filesystem::path(".");
  for (Case& c : scenario.cases) {
    if (!c.expect.frame) continue;
    FrameExpect& frame = *c.expect.frame;
    if (const std::string problem = golden_place_problem(frame.golden, folder); !problem.empty()) {
      return frame.golden_pos.str() + ": " + problem;
    }
    frame.golden = std::filesystem::absolute(frame.golden);
  }
  return "";
}

// The first case of a run to arrive writes the frame and leaves its name in the note; later ones
// only compare. If A wrote it, B with an identical screen gets an empty string, and C with one
// pixel off gets the exception.
std::string write_golden(cairo_surface_t* actual, const std::filesystem::path& golden, const GoldenWrites& writes) {
  const auto failed = [&](const std::string& problem) { return "cannot write the golden frame " + golden.string() + ": " + problem; };
  std::error_code ec;
  int note = -1;
  if (!writes.folder.empty()) {
    // The note of this run's earlier writer of the golden frame, locked while it is read and
    // written: cases of other processes of the run may write the same golden frame at once.
    std::filesystem::create_directories(writes.folder, ec);
    const std::filesystem::path note_path = writes.folder / note_name(golden);
    note = ::open(note_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    // flock waits until another holder is done. The lock lasts until the descriptor is closed, so
    // it covers both the save and the note that follows it.
    if (note < 0 || ::flock(note, LOCK_EX) != 0) {
      if (note >= 0) ::close(note);
      return failed("cannot lock " + note_path.string() + ": " + std::strerror(errno));
    }
    std::string writer(256, '\0');
    const ssize_t n = ::pread(note, writer.data(), writer.size(), 0);
    writer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    // A name is noted only after its frame was saved, so a non-empty note means the golden file is
    // complete. An empty one means that nobody has finished writing it, and this case goes ahead.
    if (!writer.empty()) {
      ::close(note);
      // Tolerance 0, because the question is whether both cases would write the same frame, not
      // whether they look alike.
      const FrameComparison same = compare_with_golden(actual, golden, 0);
      if (same.problem.empty() && same.differing == 0) return "";
      throw GoldenConflict("case \"" + writes.case_name + "\" and case \"" + writer +
                           "\" write the golden frame " + golden.string() + " with different screens (" +
                           (same.problem.empty() ? std::to_string(same.differing) + " pixels differ" : same.problem) +
                           "): give each its own golden file, or make their screens the same");
    }
  }
  // The error code is not examined here: if the folder is still missing, save_png fails and gives
  // the reason.
  if (golden.has_parent_path()) std::filesystem::create_directories(golden.parent_path(), ec);
  std::string problem = save_png(actual, golden);
  if (note >= 0) {
    // The order matters: noting the name before a save that then fails would make later cases
    // compare with a frame this run never wrote.
    if (problem.empty() && (::ftruncate(note, 0) != 0 ||
                            ::pwrite(note, writes.case_name.data(), writes.case_name.size(), 0) !=
                                static_cast<ssize_t>(writes.case_name.size()))) {
      problem = "cannot note the golden frame's writer: " + std::string(std::strerror(errno));
    }
    ::close(note);
  }
  return problem.empty() ? "" : failed(problem);
}

}  // namespace panelsim::scenario
