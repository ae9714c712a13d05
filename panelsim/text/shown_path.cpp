#include "panelsim/text/shown_path.h"

#include <system_error>
#include <vector>

namespace panelsim {

std::string shown_path(const std::filesystem::path& path) {
  // The steps kept so far; a ".." takes the last one back unless that one is a link.
  std::vector<std::filesystem::path> kept;
  for (const std::filesystem::path& step : path) {
    if (step == ".." && !kept.empty() && kept.back() != ".." && kept.back() != path.root_path() &&
        kept.back() != path.root_directory()) {
      std::filesystem::path reached;
      for (const std::filesystem::path& earlier : kept) reached /= earlier;
      std::error_code ec;
      if (std::filesystem::is_symlink(reached, ec)) return path.string();
      kept.pop_back();
      continue;
    }
    if (step != "." && !step.empty()) kept.push_back(step);
  }
  return path.lexically_normal().string();
}

}  // namespace panelsim
