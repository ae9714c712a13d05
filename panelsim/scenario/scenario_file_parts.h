#ifndef PANELSIM_SCENARIO_SCENARIO_FILE_PARTS_H
#define PANELSIM_SCENARIO_SCENARIO_FILE_PARTS_H

// The readers of the parts of a case in a scenario file, one file each: given
// (scenario_file_given.cpp), peers (scenario_file_peers.cpp), run (scenario_file_run.cpp) and
// expect (scenario_file_expect.cpp), with the values they share (scenario_file_values.cpp).
// scenario_file.cpp reads the file and its cases through them. Every mistake throws
// ScenarioError through the TomlReader handed in.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "panelsim/core/toml_reader.h"
#include "panelsim/scenario/scenario.h"

namespace panelsim::scenario::file_parts {

// Where `node` is in its file.
SourcePos pos(const toml::node& node);

// A register value as the --set grammar writes it; `what` names the list in messages.
std::string value_text(const TomlReader& r, const toml::node& node, const std::string& what);
// A register item: "AREA:INDEX=VALUE,..." or { at = "AREA:INDEX", values = [...] }, the table
// taking `keys` (more than at and values when the caller reads more).
RegisterWrite register_item(const TomlReader& r, const toml::node& node, const std::string& what,
                            const std::vector<std::string_view>& keys);
std::vector<RegisterWrite> register_list(const TomlReader& r, const toml::node& node, const std::string& what);

// The value of a hex digit, or -1.
int hex_digit(char c);
// "01 02 ff" or "0102ff": exact bytes in the grammar of hex patterns (hex_pattern.h).
std::string hex_bytes(const TomlReader& r, const toml::node& node, const std::string& what);

// [case.given]
Given read_given(const TomlReader& r, const toml::table& t);
// One [[case.peer]].
Peer read_peer(const TomlReader& r, const toml::node& node);
// The case's run.
RunSpec read_run(const TomlReader& r, const toml::node& node);
// [case.expect]; a golden frame's path is relative to `base`, the scenario file's folder.
Expect read_expect(const TomlReader& r, const std::filesystem::path& base, const toml::table& t);

}  // namespace panelsim::scenario::file_parts

#endif
