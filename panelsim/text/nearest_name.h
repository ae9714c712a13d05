#ifndef PANELSIM_TEXT_NEAREST_NAME_H
#define PANELSIM_TEXT_NEAREST_NAME_H

// The known name that a mistyped one was most likely meant to be, for "did you mean ...?" hints
// in messages about project sections, command names and the like.

#include <string>
#include <string_view>
#include <vector>

namespace panelsim {

// The name of `known` nearest to `wrong`: one that differs only in case, else the one with the
// fewest single-letter edits (insert, delete, replace, swap two neighbours), if that is at most a
// third of the longer name (at least 1). Empty when none is that close.
std::string nearest_name(std::string_view wrong, const std::vector<std::string_view>& known);

// " (did you mean QUOTED?)" with `open` and `close` around the nearest name, or "" when there
// is none: did_you_mean("databse", sections, "[", "]") -> " (did you mean [database]?)".
std::string did_you_mean(std::string_view wrong, const std::vector<std::string_view>& known,
                         std::string_view open = "\"", std::string_view close = "\"");

}  // namespace panelsim

#endif
