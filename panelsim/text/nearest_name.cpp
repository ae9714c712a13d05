#include "panelsim/text/nearest_name.h"

#include <algorithm>
#include <cctype>

namespace panelsim {
namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// Optimal string alignment distance: Levenshtein plus the swap of two neighbouring letters,
// the commonest typing slip ("databsae").
size_t edit_distance(const std::string& a, const std::string& b) {
  const size_t n = a.size(), m = b.size();
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

}  // namespace

std::string nearest_name(std::string_view wrong, const std::vector<std::string_view>& known) {
  // Every edit changes the length by at most one, so a name more than twice as long as every
  // known one is near none of them: spare the work for a hostile megabyte key.
  size_t longest = 0;
  for (const std::string_view name : known) longest = std::max(longest, name.size());
  if (wrong.size() > 2 * longest + 2) return {};
  const std::string wanted = lowered(wrong);
  std::string_view best;
  size_t best_distance = SIZE_MAX;
  for (const std::string_view name : known) {
    const size_t distance = edit_distance(wanted, lowered(name));
    if (distance < best_distance) {
      best = name;
      best_distance = distance;
    }
  }
  if (best.empty()) return {};
  const size_t allowed = std::max<size_t>(1, std::max(wrong.size(), best.size()) / 3);
  return best_distance <= allowed ? std::string(best) : std::string();
}

std::string did_you_mean(std::string_view wrong, const std::vector<std::string_view>& known,
                         std::string_view open, std::string_view close) {
  const std::string name = nearest_name(wrong, known);
  if (name.empty()) return {};
  return " (did you mean " + std::string(open) + name + std::string(close) + "?)";
}

}  // namespace panelsim
