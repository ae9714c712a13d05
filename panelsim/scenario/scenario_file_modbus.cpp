// The Modbus parts of a case: a [[case.peer]] of kind "modbus" that stands in for a device of the
// project, and the expectations of what the device received and holds at the end.
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "panelsim/scenario/scenario_file_parts.h"
#include "panelsim/text/input_excerpt.h"
#include "panelsim/text/nearest_name.h"
#include "panelsim/triggers/duration_text.h"

namespace panelsim::scenario::file_parts {
namespace {

constexpr int kLastAddress = 65535;

// read_map walks the tables in this order, so its result is grouped by table in this order,
// whatever order the file gives them in.
constexpr ModbusTable kTables[] = {ModbusTable::kHolding, ModbusTable::kInput, ModbusTable::kCoils,
                                   ModbusTable::kDiscrete};

ModbusTable read_table(const TomlReader& r, const toml::node& node) {
  return r.choice<ModbusTable>(node, "table",
                               {{"holding", ModbusTable::kHolding},
                                {"input", ModbusTable::kInput},
                                {"coils", ModbusTable::kCoils},
                                {"discrete", ModbusTable::kDiscrete}});
}

// The range check bounds the 64-bit result to 0..65535, so the cast to int loses nothing.
int read_address(const TomlReader& r, const toml::node& node, const std::string& what) {
  return static_cast<int>(r.integer(node, what, 0, kLastAddress));
}

// A key of a table of values: the address, decimal or 0x hex.
int key_address(const TomlReader& r, const toml::key& key, ModbusTable table) {
  const std::string text(key.str());
  // The prefix counts as hex only with something after it. A bare "0x" is taken as decimal, where
  // the x is no digit, and is refused.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  int64_t address = 0;
  // Ten characters at most keep the sum far inside int64_t: the largest decimal is 9999999999 and
  // the largest hex has eight digits after 0x.
  bool digits = !text.empty() && text.size() <= 10;
  for (size_t i = hex ? 2 : 0; digits && i < text.size(); ++i) {
    // A bad character gives -1, which clears `digits` and ends the loop; the half-built address is
    // then discarded by the check below. "0x1F" goes 1, then 1 * 16 + 15 = 31. A leading zero does
    // not mean octal: "010" is 10.
    const int digit = hex ? hex_digit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    digits = digit >= 0;
    address = address * (hex ? 16 : 10) + digit;
  }
  if (!digits || address > kLastAddress) {
    r.fail(key.source(), std::string(modbus_table_name(table)) + " key " + input_excerpt(text) +
                             " is no address: addresses are 0..65535, decimal or 0x hex");
  }
  return static_cast<int>(address);
}

// One value of a register (0..65535) or a bit (0, 1, false or true).
uint16_t read_value(const TomlReader& r, const toml::node& node, ModbusTable table, const std::string& what) {
  // Bits end up as 0 or 1 however they are written, so the rest of the code handles coils and
  // registers as the same uint16_t values.
  if (is_bit_table(table)) {
    if (node.is_boolean()) return node.as_boolean()->get() ? 1 : 0;
    return static_cast<uint16_t>(r.integer(node, what, 0, 1));
  }
  return static_cast<uint16_t>(r.integer(node, what, 0, 65535));
}

// A value or a list of values, of `table`, from `address`: the list must not run past address 65535.
std::vector<uint16_t> read_values(const TomlReader& r, const toml::node& node, ModbusTable table, int address,
                                  const std::string& what) {
  // A single value becomes a list of one, so callers see just one form. An empty list is refused,
  // so the result holds at least one value.
  std::vector<uint16_t> values;
  if (const toml::array* list = node.as_array()) {
    if (list->empty()) r.fail(node, what + " is empty");
    for (const toml::node& value : *list) values.push_back(read_value(r, value, table, what));
  } else {
    values.push_back(read_value(r, node, table, what));
  }
  // The last address used is address + size - 1. Two values from 65534 end at 65535 and pass;
  // three would end at 65536 and fail. The sum is made in 64 bits so that a very long list cannot
  // wrap it.
  if (address + static_cast<int64_t>(values.size()) - 1 > kLastAddress) {
    r.fail(node, what + " runs past address 65535: " + std::to_string(values.size()) + " values from address " +
                     std::to_string(address));
  }
  return values;
}

// The tables of values of `t` (holding = { 0 = [1, 2], 100 = 7 }, ...), each address once.
std::vector<ModbusValues> read_map(const TomlReader& r, const toml::table& t) {
  std::vector<ModbusValues> map;
  // Maps each address that has a value to the place that gave it, so the message about a second
  // value can point at the first. The table is part of the key because holding 10 and input 10 are
  // different addresses.
  std::map<std::pair<ModbusTable, int>, SourcePos> given;
  for (ModbusTable table : kTables) {
    const toml::node* node = t.get(modbus_table_name(table));
    // A table that is absent or has no keys adds nothing, so callers can take an empty result to
    // mean that no values were given.
    if (node == nullptr) continue;
    for (const auto& [key, value] : r.table(*node, modbus_table_name(table))) {
      ModbusValues values;
      values.table = table;
      values.address = key_address(r, key, table);
      values.pos = pos(value);
      const std::string what = std::string(modbus_table_name(table)) + " " + std::to_string(values.address);
      values.values = read_values(r, value, table, values.address, what);
      // Every address of the run is claimed, not just its first. With 10 = [1, 2, 3], a key 12 = 7
      // clashes although the two keys differ, and so do "10" and "0xA", which TOML itself sees as
      // separate keys. A failed emplace leaves the first claim in place, and that is the position
      // reported.
      for (size_t i = 0; i < values.values.size(); ++i) {
        const int address = values.address + static_cast<int>(i);
        const auto [earlier, fresh] = given.emplace(std::make_pair(table, address), values.pos);
        if (!fresh) {
          r.fail(value, std::string(modbus_table_name(table)) + " address " + std::to_string(address) +
                            " has a value already, at " + earlier->second.str());
        }
      }
      map.push_back(std::move(values));
    }
  }
  return map;
}

// { table = "holding", address = 10, count = 2, code = 2 }; `code` only for an exception.
ModbusRule read_rule(const TomlReader& r, const toml::node& item, bool exception) {
  const char* what = exception ? "an exception" : "a silent address";
  const toml::table& t = r.table(item, exception ? "exception items" : "silent items");
  if (exception) {
    r.only_keys(t, what, {"table", "address", "count", "code"});
  } else {
    // 'code' is refused here, since a silent address sends no answer to carry one.
    r.only_keys(t, what, {"table", "address", "count"});
  }
  ModbusRule rule;
  rule.pos = pos(item);
  rule.table = read_table(r, r.required(t, item, "table", what, "holding, input, coils or discrete"));
  rule.address = read_address(r, r.required(t, item, "address", what, "the first address it applies to"), "address");
  if (const toml::node* count = t.get("count")) {
    // The upper bound is the number of addresses left in the table, so the range cannot pass
    // 65535: from address 65530 a count may be at most 6 (65530..65535). The address must
    // therefore be read first. Without 'count' the rule keeps its default.
    rule.count = static_cast<int>(r.integer(*count, "count", 1, kLastAddress + 1 - rule.address));
  }
  // Both kinds of rule share one type and go into the same lists, so after this function `code` is
  // what differs: an exception has 1..255, and a silent address keeps the default.
  if (exception) {
    rule.code = static_cast<int>(
        r.integer(r.required(t, item, "code", what, "the exception code to answer, 1..255"), "code", 1, 255));
  }
  return rule;
}

// Declared ahead of its definition because require_held and read_change report at positions they
// saved rather than at nodes.
toml::source_region region(const SourcePos& at);

using HeldAddresses = std::set<std::pair<ModbusTable, int>>;

// Spreads the runs out into single addresses, so a lookup does not depend on how the map was
// divided into keys. A change may then set part of a run, or cross from one run into the next.
HeldAddresses held_addresses(const std::vector<ModbusValues>& map) {
  HeldAddresses held;
  for (const ModbusValues& values : map) {
    for (size_t i = 0; i < values.values.size(); ++i) held.emplace(values.table, values.address + static_cast<int>(i));
  }
  return held;
}

// A change sets values that the device has: its map says which addresses those are.
void require_held(const TomlReader& r, const HeldAddresses& held, const std::vector<ModbusValues>& map,
                  const std::string& device) {
  // One missing address is enough to refuse the whole run: if the map holds 0 and 1, the change 1
  // = [5, 6] fails at address 2.
  for (const ModbusValues& values : map) {
    for (size_t i = 0; i < values.values.size(); ++i) {
      const int address = values.address + static_cast<int>(i);
      if (held.count({values.table, address}) != 0) continue;
      r.fail(region(values.pos), std::string(modbus_table_name(values.table)) + " " + std::to_string(address) +
                                     " is not in the map of " + input_excerpt(device) +
                                     ": a change sets what the device holds (give the address a value in its [[case.peer]])");
    }
  }
}

// { at_ms = 500, holding = { 11 = 1 } } or { written = { holding = { 10 = 1 } }, after_ms = 350, ... }
PeerChange read_change(const TomlReader& r, const toml::node& item, const HeldAddresses& held,
                       const std::string& device) {
  const toml::table& t = r.table(item, "changes items");
  r.only_keys(t, "a change",
              {"at_ms", "written", "after_ms", "holding", "input", "coils", "discrete", "exception", "silent"});
  PeerChange change;
  change.pos = pos(item);
  const toml::node* at = t.get("at_ms");
  const toml::node* written = t.get("written");
  // The two tests are equal when both keys are present or both are missing, so this refuses each
  // of those cases and lets exactly one key through.
  if ((at == nullptr) == (written == nullptr)) {
    r.fail(item, "a change happens at a session time, 'at_ms', or after a write the device takes, 'written': one of them");
  }
  if (at != nullptr) change.at_ms = r.integer(*at, "at_ms", 0, triggers::kLongestDurationMs);
  if (written != nullptr) {
    const std::vector<ModbusValues> write = read_map(r, r.table(*written, "written"));
    // read_map returns one entry for each key, so this refuses an empty 'written', two keys of one
    // table and keys in two tables. One key with a list, such as 10 = [1, 2], is still a single
    // write and passes.
    if (write.size() != 1) {
      r.fail(*written, "'written' names the values of one write, of one table: written = { holding = { 10 = 1 } }");
    }
    // Input registers and discrete inputs cannot be written over Modbus, so a change waiting for
    // such a write would never happen.
    if (is_read_only_table(write[0].table)) {
      r.fail(region(write[0].pos), std::string("a device takes no writes to ") + modbus_table_name(write[0].table) +
                                       ": 'written' names holding registers or coils");
    }
    // The write that sets off the change must also lie within the device's own map, at all of its
    // addresses.
    require_held(r, held, write, device);
    change.written = write[0];
  }
  if (const toml::node* after = t.get("after_ms")) {
    // Refused rather than ignored, because a change at a session time has no write to count from.
    if (written == nullptr) r.fail(*after, "after_ms counts from a write ('written'); a change at 'at_ms' takes none");
    change.after_ms = r.integer(*after, "after_ms", 0, triggers::kLongestDurationMs);
  }
  // The values sit beside at_ms, written and the other keys in the same table. read_map looks up
  // the four table names and nothing else, so those keys do not disturb it.
  change.map = read_map(r, t);
  if (const toml::node* list = t.get("exception")) {
    for (const toml::node& rule : r.array(*list, "exception")) change.failures.push_back(read_rule(r, rule, true));
  }
  if (const toml::node* list = t.get("silent")) {
    for (const toml::node& rule : r.array(*list, "silent")) change.failures.push_back(read_rule(r, rule, false));
  }
  // Failures alone are enough: a change may leave every value as it is and just make addresses
  // answer with an exception or fall silent.
  if (change.map.empty() && change.failures.empty()) {
    r.fail(item, "a change needs values of holding, input, coils or discrete: what the device holds from then on "
                 "(or 'exception' or 'silent': where it fails from then on)");
  }
  // This covers the values but not `failures`, whose addresses may lie outside the map.
  require_held(r, held, change.map, device);
  return change;
}

// { device = "plc", table = "holding", address = 0, values = [5, 6], function = 16 }
ModbusWriteExpect read_write(const TomlReader& r, const toml::node& item) {
  const toml::table& t = r.table(item, "expect.modbus_writes items");
  r.only_keys(t, "a Modbus write", {"device", "table", "address", "values", "function"});
  ModbusWriteExpect write;
  write.pos = pos(item);
  // Left empty when the file names no device; resolve_modbus_devices later fills in the case's
  // only Modbus peer or refuses the case.
  if (const toml::node* device = t.get("device")) write.device = r.string(*device, "device");
  // The node is kept so that a read-only table is reported at the 'table' value itself and not at
  // the whole item.
  const toml::node& table = r.required(t, item, "table", "a Modbus write", "holding or coils");
  write.table = read_table(r, table);
  if (is_read_only_table(write.table)) {
    r.fail(table, std::string("table = \"") + modbus_table_name(write.table) +
                      "\" is read-only: a Modbus write goes to holding registers or coils");
  }
  write.address = read_address(r, r.required(t, item, "address", "a Modbus write", "its first address"), "address");
  // Table and address have to be known by now: the table decides whether values are 0..1 or
  // 0..65535, and the address decides how many fit.
  write.values = read_values(r, r.required(t, item, "values", "a Modbus write", "the values it writes"), write.table,
                             write.address, "values");
  if (const toml::node* function = t.get("function")) {
    const bool coils = write.table == ModbusTable::kCoils;
    // Modbus function codes stop at 127, because a reply sets the high bit of the code to mark an
    // exception.
    const int code = static_cast<int>(r.integer(*function, "function", 1, 127));
    // The code must suit the table: function = 16 with table = "coils" is refused, as is function
    // = 5 with "holding". Leaving 'function' out skips the comparison.
    const bool fits = coils ? code == 5 || code == 15 : code == 6 || code == 16 || code == 22 || code == 23;
    if (!fits) {
      r.fail(*function, "function = " + std::to_string(code) + " writes no " + modbus_table_name(write.table) +
                            (coils ? ": coils are written by 5 and 15" : ": holding registers are written by 6, 16, 22 and 23"));
    }
    write.function = code;
  }
  return write;
}

// Turns a saved position back into the form r.fail takes, for checks made when the toml node is no
// longer at hand. Only the start is filled in, and the path is left unset when the position has no
// file.
toml::source_region region(const SourcePos& at) {
  toml::source_region where;
  where.begin = {static_cast<toml::source_index>(at.line), static_cast<toml::source_index>(at.column)};
  if (!at.file.empty()) where.path = std::make_shared<const std::string>(at.file.text());
  return where;
}

// " (did you mean "plc"?)", the name escaped as every name from the file is.
std::string nearest_device(const std::string& wrong, const std::vector<std::string_view>& devices) {
  const std::string nearest = nearest_name(wrong, devices);
  return nearest.empty() ? "" : " (did you mean " + input_excerpt(nearest) + "?)";
}

}  // namespace

ModbusPeer read_modbus_peer(const TomlReader& r, const toml::node& node) {
  const toml::table& t = r.table(node, "a peer");
  // 'kind' is allowed but not read here; is_modbus_peer is what looks at it.
  r.only_keys(t, "a Modbus peer",
              {"kind", "device", "holding", "input", "coils", "discrete", "exception", "silent", "changes"});
  ModbusPeer peer;
  peer.pos = pos(node);
  const toml::node& device =
      r.required(t, node, "device", "a Modbus peer", "the name of the project's [modbus.NAME] it stands in for");
  peer.device = r.string(device, "device");
  peer.device_pos = pos(device);
  // Unlike a change, a peer may have an empty map, but then each change that sets values is
  // refused, as no address is held.
  peer.map = read_map(r, t);
  if (const toml::node* list = t.get("exception")) {
    for (const toml::node& item : r.array(*list, "exception")) peer.rules.push_back(read_rule(r, item, true));
  }
  if (const toml::node* list = t.get("silent")) {
    for (const toml::node& item : r.array(*list, "silent")) peer.rules.push_back(read_rule(r, item, false));
  }
  if (const toml::node* list = t.get("changes")) {
    // Built once, after the map is complete, and used for all the changes. A change cannot add
    // addresses, so a later one is still measured against the map the peer starts with.
    const HeldAddresses held = held_addresses(peer.map);
    for (const toml::node& item : r.array(*list, "changes")) peer.changes.push_back(read_change(r, item, held, peer.device));
  }
  return peer;
}

PeerSet read_peer_set(const TomlReader& r, const toml::node& node) {
  const toml::table& t = r.table(node, "step.peer");
  r.only_keys(t, "a peer step", {"device", "holding", "input", "coils", "discrete"});
  PeerSet set;
  // The step's own position stands in when no device is named, so a later failure to settle on a
  // peer still has a place to point at.
  set.device_pos = pos(node);
  if (const toml::node* device = t.get("device")) {
    set.device = r.string(*device, "device");
    set.device_pos = pos(*device);
  }
  set.map = read_map(r, t);
  // Whether the addresses are held cannot be checked yet, because the step may not name its peer;
  // resolve_modbus_devices does it once the peer is known.
  if (set.map.empty()) r.fail(node, "a peer step needs values of holding, input, coils or discrete: what the device holds from then on");
  return set;
}

void read_modbus_expect(const TomlReader& r, const toml::table& t, Expect* e) {
  if (const toml::node* n = t.get("modbus_writes")) {
    e->modbus_writes_pos = pos(*n);
    // Done before the loop so that modbus_writes = [] leaves a list that is present but empty,
    // which differs from the key being absent.
    e->modbus_writes.emplace();
    for (const toml::node& item : r.array(*n, "expect.modbus_writes")) e->modbus_writes->push_back(read_write(r, item));
  }
  if (const toml::node* n = t.get("modbus_map")) {
    for (const toml::node& item : r.array(*n, "expect.modbus_map")) {
      const toml::table& m = r.table(item, "expect.modbus_map items");
      r.only_keys(m, "a Modbus map expectation", {"device", "holding", "input", "coils", "discrete"});
      std::string device;
      if (const toml::node* d = m.get("device")) device = r.string(*d, "device");
      const std::vector<ModbusValues> map = read_map(r, m);
      if (map.empty()) r.fail(item, "a Modbus map expectation needs values of holding, input, coils or discrete");
      // One item may hold several runs. Each becomes an expectation of its own with its own copy
      // of the device name, and an empty name is resolved for each separately.
      for (const ModbusValues& values : map) e->modbus_map.push_back({device, values});
    }
  }
}

// Runs after the case's peers, steps and expectations have been read, as it compares them with
// each other and writes device names into the steps and expectations.
void resolve_modbus_devices(const TomlReader& r, Case* c) {
  // These views point into the peers' own strings, so the peer list and its device names must stay
  // unchanged until this function ends.
  std::vector<std::string_view> devices;
  for (const ModbusPeer& peer : c->modbus_peers) {
    for (const ModbusPeer& earlier : c->modbus_peers) {
      // Stopping at the peer itself compares each pair once and puts the error on the later of two
      // peers, with the earlier one's position in the message.
      if (&earlier == &peer) break;
      if (earlier.device == peer.device) {
        r.fail(region(peer.device_pos),
               "another Modbus peer stands in for " + input_excerpt(peer.device) + " already, at " + earlier.pos.str());
      }
    }
    devices.push_back(peer.device);
  }
  const std::string no_peer = "the case has no Modbus peer ([[case.peer]] kind = \"modbus\") to expect this of";
  // The peer that `device` names (the only one when empty), which it then names.
  const auto resolve = [&](std::string* device, const SourcePos& at, const std::string& none) -> const ModbusPeer& {
    if (device->empty()) {
      // Leaving the name out works just when there is one choice. With none, the caller's own
      // message is used; with two or more, the file must say which.
      if (devices.size() == 1) {
        *device = std::string(devices.front());
        return c->modbus_peers.front();
      }
      r.fail(region(at), devices.empty() ? none
                                         : "name the 'device': the case has " + std::to_string(devices.size()) +
                                               " Modbus peers");
    }
    for (const ModbusPeer& peer : c->modbus_peers) {
      if (peer.device == *device) return peer;
    }
    r.fail(region(at), "no Modbus peer of the case stands in for " + input_excerpt(*device) + nearest_device(*device, devices));
  };
  const char* const changes_need_steps =
      "a peer's changes happen over the case's time: they need a case of steps ([[case.step]]), not 'run'";
  for (const ModbusPeer& peer : c->modbus_peers) {
    if (!peer.changes.empty() && c->steps.empty()) r.fail(region(peer.changes.front().pos), changes_need_steps);
  }
  for (const Peer& peer : c->peers) {
    if (!peer.changes.empty() && c->steps.empty()) r.fail(region(peer.changes.front().pos), changes_need_steps);
  }
  // The peer has to be resolved first, since its map decides which addresses the step may set.
  // Each step is held against the starting map, not against what earlier steps set.
  for (Step& step : c->steps) {
    if (step.kind != StepKind::kPeer) continue;
    const ModbusPeer& peer = resolve(&step.peer.device, step.peer.device_pos,
                                     "the case has no Modbus peer ([[case.peer]] kind = \"modbus\") to change");
    require_held(r, held_addresses(peer.map), step.peer.map, peer.device);
  }
  Expect& expect = c->expect;
  if (expect.modbus_writes) {
    // An empty list of writes has no item for the loop to resolve, so without this check a case
    // with no Modbus peer could still expect that nothing was written.
    if (devices.empty()) r.fail(region(expect.modbus_writes_pos), no_peer);
    // The peer returned is not needed here; the call is made to check the name and to fill in an
    // empty one.
    for (ModbusWriteExpect& write : *expect.modbus_writes) resolve(&write.device, write.pos, no_peer);
  }
  for (ModbusMapExpect& map : expect.modbus_map) resolve(&map.device, map.values.pos, no_peer);
}

}  // namespace panelsim::scenario::file_parts
