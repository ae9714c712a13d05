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

#include "panelsim/project/toml_reader.h"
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
// Whether a [[case.peer]] is a Modbus device; refuses a kind that is no peer's.
bool is_modbus_peer(const TomlReader& r, const toml::node& node);
// One [[case.peer]] other than a Modbus device.
Peer read_peer(const TomlReader& r, const toml::node& node);
// A [[case.peer]] of kind "modbus" (scenario_file_modbus.cpp).
ModbusPeer read_modbus_peer(const TomlReader& r, const toml::node& node);
// A peer step's change of a Modbus peer's map (scenario_file_modbus.cpp).
PeerSet read_peer_set(const TomlReader& r, const toml::node& node);
// modbus_writes and modbus_map of a [case.expect].
void read_modbus_expect(const TomlReader& r, const toml::table& t, Expect* e);
// Checks that the case's Modbus peers stand in for different devices, and names the device of
// each Modbus expectation and peer step that names none (the case's only Modbus peer); a peer
// step sets only addresses that its peer's map holds, and only a case of steps has changes.
void resolve_modbus_devices(const TomlReader& r, Case* c);
// The case's run.
RunSpec read_run(const TomlReader& r, const toml::node& node);
// [case.expect]; a golden frame's path is relative to `base`, the scenario file's folder.
Expect read_expect(const TomlReader& r, const std::filesystem::path& base, const toml::table& t);
// The [[case.step]] list (scenario_file_steps.cpp).
std::vector<Step> read_steps(const TomlReader& r, const std::filesystem::path& base, const toml::node& node);
// The run of a case of steps, for the runner's time budget: one run's time limit per step, and the
// time the steps let pass when it passes on the wall clock.
RunSpec steps_run_spec(const std::vector<Step>& steps, bool virtual_time, const SourcePos& case_pos);

// A case's table (scenario_file_table.cpp): the rows of its "table" and the strings of its
// given, peer, run and expect that hold {placeholders}. Reading it refuses a row that leaves a
// placeholder without a value, has a key that no placeholder uses, or a value that is no string,
// number or true/false.
class CaseTable {
 public:
  CaseTable(const TomlReader& r, toml::table& case_table);
  size_t rows() const { return rows_.size(); }
  // Fills the case's strings in place from row `index` (from 0), for the case's readers.
  TableRow fill(size_t index);

 private:
  // A string of the case with placeholders: where it is (a key of a table, an index of an
  // array), as it was written and the placeholders it uses.
  struct Slot {
    Slot(toml::node* parent_node, std::string table_key, size_t array_index);
    toml::node& node() const;
    template <typename T>
    void put(T value) const;  // a value in the string's place, of another type
    toml::node* parent;
    std::string key;
    size_t index;
    std::string original;
    std::vector<std::string> names;
    SourcePos pos;
  };
  void visit(Slot slot);

  std::vector<Slot> slots_;
  std::vector<const toml::node*> rows_;
  uint64_t string_bytes_ = 0;  // of all the case's strings, which each row copies
};

}  // namespace panelsim::scenario::file_parts

#endif
