#ifndef PANELSIM_PROJECT_TOML_READER_H
#define PANELSIM_PROJECT_TOML_READER_H

// The one reader of the TOML files that a user writes by hand: the project file (the simulator's
// sections and the services' own), and the scenario files. Typed getters, each mistake with one
// message form, always after "file:line:column: ":
//   WHAT must be a table | an array | a string | a number | an integer | true or false
//   WHAT = 70000 is outside 0..65535
//   WHAT = "x" is not one of a, b, c (did you mean "b"?)
//   WHERE needs 'KEY'[, HINT]
//   unknown key "widht" in [panel] (did you mean "width"?)          (project/known_keys.h)
// `what` names the value as the file's reader sees it ("panel.width", "expect.frame").

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

namespace panelsim {

class TomlReader {
 public:
  // Throws the file's own kind of error (ProjectError, ScenarioError) with the whole message.
  using Raise = void (*)(const std::string& message);

  // `file` names the file when a node carries no path of its own.
  TomlReader(std::string file, Raise raise) : file_(std::move(file)), raise_(raise) {}

  [[noreturn]] void fail(const toml::source_region& where, const std::string& message) const;
  [[noreturn]] void fail(const toml::node& node, const std::string& message) const;
  // A mistake of the whole file, before it has a place: "file: message".
  [[noreturn]] void fail_file(const std::string& message) const;

  // The first key of `table` that is none of `known` is refused (known_keys.h).
  void only_keys(const toml::table& table, const std::string& where,
                 const std::vector<std::string_view>& known) const;

  // A value of a given type.
  const toml::table& table(const toml::node& node, const std::string& what) const;
  const toml::array& array(const toml::node& node, const std::string& what) const;
  std::string string(const toml::node& node, const std::string& what) const;
  // A string that later messages show as it is, a path or a name: one with a control character
  // is refused ("WHAT = \"a\\tb\" holds a control character ...").
  std::string printable(const toml::node& node, const std::string& what) const;
  int64_t integer(const toml::node& node, const std::string& what, int64_t lowest,
                  int64_t highest) const;
  double number(const toml::node& node, const std::string& what) const;  // an integer or a float
  bool boolean(const toml::node& node, const std::string& what) const;
  std::vector<std::string> strings(const toml::node& node, const std::string& what) const;
  // The index in `names` of the string at `node`.
  size_t name(const toml::node& node, const std::string& what,
              const std::vector<std::string_view>& names) const;
  template <typename Value>
  Value choice(const toml::node& node, const std::string& what,
               std::initializer_list<std::pair<std::string_view, Value>> choices) const {
    std::vector<std::string_view> names;
    for (const auto& entry : choices) names.push_back(entry.first);
    return (choices.begin() + name(node, what, names))->second;
  }

  // The key of `table` that must be there: "WHERE needs 'KEY'" and `hint` after a comma.
  const toml::node& required(const toml::table& table, const toml::node& place, const char* key,
                             const std::string& where, const std::string& hint = "") const;

  // Keys of a table that may be absent: nullptr or `fallback` then. `what` is "WHERE.KEY".
  const toml::table* table_at(const toml::table& parent, std::string_view key,
                              const std::string& what) const;
  int64_t integer_at(const toml::table& table, std::string_view key, const std::string& what,
                     int64_t fallback, int64_t lowest, int64_t highest) const;
  std::string string_at(const toml::table& table, std::string_view key, const std::string& what,
                        const std::string& fallback) const;
  bool boolean_at(const toml::table& table, std::string_view key, const std::string& what,
                  bool fallback) const;
  std::vector<std::string> strings_at(const toml::table& table, std::string_view key,
                                      const std::string& what) const;

 private:
  std::string file_;
  Raise raise_;
};

}  // namespace panelsim

#endif
