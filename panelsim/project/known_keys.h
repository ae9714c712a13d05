#ifndef PANELSIM_PROJECT_KNOWN_KEYS_H
#define PANELSIM_PROJECT_KNOWN_KEYS_H

// Refusing a key that a table of a project or scenario file does not take, so that a misspelt
// key never goes unnoticed. Every reader words it alike:
//   unknown key "widht" in [panel] (did you mean "width"?)
//   unknown key "zoom" in [panel] (it takes width, height, color_bits, pixel_bits, channel_order)
// The key is shown escaped and bounded (input_excerpt); the place is the reader's to add.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

namespace panelsim {

struct UnknownKey {
  const toml::node* at;  // the key's value, whose place the message points at
  std::string message;   // "unknown key ... in WHERE (...)", without the place
};

// The first key of `table` that is none of `known`, or nothing. `where` names the table in the
// message ("[panel]", "a script step").
std::optional<UnknownKey> find_unknown_key(const toml::table& table, std::string_view where,
                                           const std::vector<std::string_view>& known);

}  // namespace panelsim

#endif
