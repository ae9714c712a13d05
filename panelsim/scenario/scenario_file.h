#ifndef PANELSIM_SCENARIO_SCENARIO_FILE_H
#define PANELSIM_SCENARIO_SCENARIO_FILE_H

// Reads a scenario file (TOML, docs/scenarios.md). Unknown keys and ill-typed values are refused,
// so that a typo never turns an expectation into one that is not checked.

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "panelsim/scenario/scenario.h"

namespace panelsim::scenario {

// A mistake in a scenario file: the message starts with "file:line:column: ".
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The most text a scenario file may hold: far more than any suite needs, and a bound on what
// the parser is handed.
constexpr size_t kMaxScenarioFileBytes = size_t{16} << 20;

// Throws ScenarioError.
Scenario load_scenario(const std::filesystem::path& file);
// The same from text; `file` names it in messages and anchors relative paths.
Scenario parse_scenario(const std::string& text, const std::filesystem::path& file);

}  // namespace panelsim::scenario

#endif
