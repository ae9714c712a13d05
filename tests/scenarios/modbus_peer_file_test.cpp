// The Modbus peer and its expectations as a scenario file writes them.
#include <gtest/gtest.h>

#include <string>

#include "panelsim/scenario/scenario_file.h"

namespace panelsim::scenario {
namespace {

constexpr char kHead[] = "project = \"p.toml\"\n[[case]]\nname = \"a\"\nrun = { macro = \"m\" }\n";

// The file name is only a label here: the text comes from memory, and the name returns at the
// front of the places that errors and positions report.
Scenario parse(const std::string& rest) { return parse_scenario(kHead + rest, "m.scenarios.toml"); }

// Returns the parser's message, or an empty string if the text is accepted. Callers search the
// result for non-empty text, so a mistake that slips through fails their check instead of passing
// unnoticed.
std::string mistake(const std::string& rest) {
  try {
    parse(rest);
  } catch (const ScenarioError& error) {
    return error.what();
  }
  return "";
}

// One text covers both ways to write values (a list or a single number), decimal and hex
// addresses, booleans as coil values, and both kinds of rule.
TEST(ModbusPeerFile, ReadsTheMapTheRulesAndTheExpectations) {
  const Scenario s = parse(R"([[case.peer]]
kind = "modbus"
device = "plc"
holding = { 0 = [1, 2, 3], 0x64 = 7 }
coils = { 8 = [true, 0, 1] }
exception = [{ table = "holding", address = 10, count = 2, code = 4 }]
silent = [{ table = "input", address = 20 }]
[case.expect]
modbus_writes = [{ table = "holding", address = 0, values = [5, 6], function = 16 }, { table = "coils", address = 9, values = [true] }]
modbus_map = [{ holding = { 1 = 6 } }]
)");
  ASSERT_EQ(s.cases.size(), 1u);
  const Case& c = s.cases[0];
  EXPECT_TRUE(c.peers.empty());  // a Modbus device is no byte peer
  ASSERT_EQ(c.modbus_peers.size(), 1u);
  const ModbusPeer& peer = c.modbus_peers[0];
  EXPECT_EQ(peer.device, "plc");
  // The map is a flat list of runs, each with its table, first address and values: two keys under
  // holding and one under coils make three entries.
  ASSERT_EQ(peer.map.size(), 3u);
  EXPECT_EQ(peer.map[0].address, 0);
  EXPECT_EQ(peer.map[0].values, (std::vector<uint16_t>{1, 2, 3}));
  // The key 0x64 is read as hex, 6 * 16 + 4 = 100, and its single number 7 becomes a list of one
  // value.
  EXPECT_EQ(peer.map[1].address, 100);
  EXPECT_EQ(peer.map[1].values, (std::vector<uint16_t>{7}));
  EXPECT_EQ(peer.map[2].table, ModbusTable::kCoils);
  // Coils share the 16-bit value type of the registers, so true, 0, 1 is stored as 1, 0, 1.
  EXPECT_EQ(peer.map[2].values, (std::vector<uint16_t>{1, 0, 1}));
  // The position is that of the value, not of its key: in "coils = { 8 = [" the key 8 is in column
  // 11 and the bracket in column 15.
  EXPECT_EQ(peer.map[2].pos.str(), "m.scenarios.toml:9:15");
  // Exception and silent entries end up in one list of rules, told apart by their code.
  ASSERT_EQ(peer.rules.size(), 2u);
  EXPECT_EQ(peer.rules[0].code, 4);
  EXPECT_EQ(peer.rules[0].count, 2);
  // Code 0 marks the silent rule. It cannot clash with an exception, whose code must be 1..255.
  EXPECT_EQ(peer.rules[1].code, 0);
  EXPECT_EQ(peer.rules[1].table, ModbusTable::kInput);
  // The expectations name the case's only device.
  ASSERT_TRUE(c.expect.modbus_writes.has_value());
  // The size is asserted, not just expected, because the lines below index into the list.
  ASSERT_EQ(c.expect.modbus_writes->size(), 2u);
  EXPECT_EQ((*c.expect.modbus_writes)[0].device, "plc");
  EXPECT_EQ((*c.expect.modbus_writes)[0].function, 16);
  EXPECT_EQ((*c.expect.modbus_writes)[1].values, (std::vector<uint16_t>{1}));
  // A write that names no function keeps this field empty, which stays distinct from a stated
  // function such as the 16 above.
  EXPECT_FALSE((*c.expect.modbus_writes)[1].function.has_value());
  ASSERT_EQ(c.expect.modbus_map.size(), 1u);
  EXPECT_EQ(c.expect.modbus_map[0].device, "plc");
  EXPECT_EQ(c.expect.modbus_map[0].values.address, 1);
}

// An absent modbus_writes and an empty one mean different things: the optional must hold a value,
// and that value must be an empty list.
TEST(ModbusPeerFile, AnEmptyListOfWritesExpectsNone) {
  const Scenario s = parse("peer = [{ kind = \"modbus\", device = \"plc\" }]\nexpect = { modbus_writes = [] }\n");
  ASSERT_TRUE(s.cases[0].expect.modbus_writes.has_value());
  EXPECT_TRUE(s.cases[0].expect.modbus_writes->empty());
}

// Each row has one mistake, and its expected message starts with the line and column. A wrong or
// unknown value is placed at the value, a bad address at its key, and a missing key at the table
// that lacks it.
TEST(ModbusPeerFile, MistakesAreRefusedWithTheirPlace) {
  const std::string peer = "[[case.peer]]\nkind = \"modbus\"\ndevice = \"plc\"\n";  // lines 5 to 7
  // Limits can depend on other keys. From address 65535 only 65536 - 65535 = 1 address is left, so
  // count = 2 is refused as outside 1..1. Likewise holding 0 = [1, 2, 3] fills addresses 0 to 2,
  // so a further key 2 is a duplicate.
  struct Row {
    std::string text;
    std::string message;
  } rows[] = {
      {"peer = [{ kind = \"modbsu\", device = \"plc\" }]\n",
       ":5:18: kind = \"modbsu\" is not one of tcp-listen, tcp-connect, serial, can, modbus (did you mean \"modbus\"?)"},
      {"peer = [{ kind = \"modbus\" }]\n",
       ":5:9: a Modbus peer needs 'device', the name of the project's [modbus.NAME] it stands in for"},
      {"peer = [{ kind = \"modbus\", device = \"plc\", port = 502 }]\n", ":5:51: unknown key \"port\" in a Modbus peer"},
      {peer + "holdng = { 0 = 1 }\n", ":8:10: unknown key \"holdng\" in a Modbus peer (did you mean \"holding\"?)"},
      {peer + "holding = [1, 2]\n", ":8:11: holding must be a table"},
      {peer + "holding = { x1 = 1 }\n",
       ":8:13: holding key \"x1\" is no address: addresses are 0..65535, decimal or 0x hex"},
      {peer + "holding = { 65536 = 1 }\n",
       ":8:13: holding key \"65536\" is no address: addresses are 0..65535, decimal or 0x hex"},
      {peer + "holding = { 0 = [] }\n", ":8:17: holding 0 is empty"},
      {peer + "holding = { 0 = 70000 }\n", ":8:17: holding 0 = 70000 is outside 0..65535"},
      {peer + "holding = { 0 = -1 }\n", ":8:17: holding 0 = -1 is outside 0..65535"},
      {peer + "holding = { 0 = 1.5 }\n", ":8:17: holding 0 must be an integer"},
      {peer + "coils = { 0 = [1, 2] }\n", ":8:19: coils 0 = 2 is outside 0..1"},
      {peer + "holding = { 65535 = [1, 2] }\n",
       ":8:21: holding 65535 runs past address 65535: 2 values from address 65535"},
      {peer + "holding = { 0 = [1, 2, 3], 2 = 9 }\n", ":8:32: holding address 2 has a value already, at "},
      {peer + "exception = [{ table = \"holding\", address = 1 }]\n",
       ":8:14: an exception needs 'code', the exception code to answer, 1..255"},
      {peer + "exception = [{ table = \"holding\", address = 1, code = 0 }]\n", ":8:55: code = 0 is outside 1..255"},
      {peer + "exception = [{ table = \"holdings\", address = 1, code = 2 }]\n",
       ":8:24: table = \"holdings\" is not one of holding, input, coils, discrete (did you mean \"holding\"?)"},
      {peer + "silent = [{ table = \"input\", address = 65535, count = 2 }]\n", ":8:55: count = 2 is outside 1..1"},
      {peer + "silent = [{ table = \"input\", address = 3, code = 2 }]\n", ":8:50: unknown key \"code\" in a silent address"},
      {peer + "[[case.peer]]\nkind = \"modbus\"\ndevice = \"plc\"\n",
       ":10:10: another Modbus peer stands in for \"plc\" already, at "},
      {"expect = { modbus_writes = [] }\n",
       ":5:28: the case has no Modbus peer ([[case.peer]] kind = \"modbus\") to expect this of"},
      {peer + "[case.expect]\nmodbus_writes = [{ device = \"plx\", table = \"holding\", address = 0, values = [1] }]\n",
       ":9:18: no Modbus peer of the case stands in for \"plx\" (did you mean \"plc\"?)"},
      {peer + "[[case.peer]]\nkind = \"modbus\"\ndevice = \"drive\"\n"
              "[case.expect]\nmodbus_map = [{ holding = { 0 = 1 } }]\n",
       ":12:33: name the 'device': the case has 2 Modbus peers"},
      {peer + "[case.expect]\nmodbus_writes = [{ table = \"input\", address = 0, values = [1] }]\n",
       ":9:28: table = \"input\" is read-only: a Modbus write goes to holding registers or coils"},
      {peer + "[case.expect]\nmodbus_writes = [{ table = \"coils\", address = 0, values = [1], function = 16 }]\n",
       ":9:75: function = 16 writes no coils: coils are written by 5 and 15"},
      {peer + "[case.expect]\nmodbus_writes = [{ table = \"holding\", address = 0 }]\n",
       ":9:18: a Modbus write needs 'values', the values it writes"},
      {peer + "[case.expect]\nmodbus_map = [{ device = \"plc\" }]\n",
       ":9:15: a Modbus map expectation needs values of holding, input, coils or discrete"},
      {peer + "[case.expect]\nmodbus_map = { holding = { 0 = 1 } }\n", ":9:14: expect.modbus_map must be an array"},
  };
  for (const Row& row : rows) {
    const std::string message = mistake(row.text);
    // The file name joined to the row's text pins the place, while the search for a substring lets
    // a row stop early, as those ending in "at " do before the place of the earlier entry.
    EXPECT_NE(message.find("m.scenarios.toml" + row.message), std::string::npos) << row.text << "\n" << message;
  }
}

// What a device received and holds is checked when the case ends; a step checks the session.
TEST(ModbusPeerFile, AStepDoesNotExpectWhatTheDeviceReceived) {
  const std::string text = std::string("project = \"p.toml\"\n[[case]]\nname = \"a\"\n") +
                           "peer = [{ kind = \"modbus\", device = \"plc\" }]\n"
                           "step = [{ expect = { modbus_writes = [] } }]\n";
  try {
    parse_scenario(text, "m.scenarios.toml");
    // Without this, a parser that accepts the text would skip the catch block and the test would
    // pass having checked nothing.
    FAIL() << "accepted";
  } catch (const ScenarioError& error) {
    EXPECT_NE(std::string(error.what()).find("m.scenarios.toml:5:38: a step does not expect modbus_writes"),
              std::string::npos)
        << error.what();
  }
}

// Changes and peer steps: a case of steps whose plc holds holding 10-11 and coil 3.
constexpr char kStepsHead[] =
    "project = \"p.toml\"\n[[case]]\nname = \"a\"\n"
    "[[case.peer]]\nkind = \"modbus\"\ndevice = \"plc\"\nholding = { 10 = [0, 0] }\ncoils = { 3 = 0 }\n";  // lines 1 to 8
// Goes after the row's text, never before it: the head ends inside [[case.peer]], so a changes key
// that follows directly belongs to that peer, while after this table header it would belong to the
// step. It also makes the case one of steps when the row adds none.
constexpr char kStepsTail[] = "[[case.step]]\nadvance_ms = 1\n";

// Covers both triggers of a change, a session time and a write, and a step that sets values
// itself. The addresses used, coil 3 and holding 10 and 11, are all in the head's map.
TEST(ModbusPeerFile, ReadsChangesAndPeerSteps) {
  const Scenario s = parse_scenario(std::string(kStepsHead) +
                                        "changes = [{ at_ms = 500, coils = { 3 = true } },\n"
                                        "  { written = { holding = { 10 = 1 } }, after_ms = 200, holding = { 11 = 7 } }]\n"
                                        "[[case.step]]\nadvance_ms = 1\n[[case.step]]\npeer = { holding = { 11 = [1] } }\n",
                                    "m.scenarios.toml");
  const Case& c = s.cases.at(0);
  const std::vector<PeerChange>& changes = c.modbus_peers.at(0).changes;
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].at_ms, 500);
  // Exactly one of at_ms and written is set in a change, so each change is checked for the one it
  // has and for the absence of the other.
  EXPECT_FALSE(changes[0].written);
  EXPECT_EQ(changes[0].map.at(0).table, ModbusTable::kCoils);
  EXPECT_EQ(changes[0].map.at(0).values, std::vector<uint16_t>{1});
  EXPECT_FALSE(changes[1].at_ms);
  ASSERT_TRUE(changes[1].written);
  // The written part is a single run of values, not a list like map, because it describes one
  // write to one table.
  EXPECT_EQ(changes[1].written->address, 10);
  EXPECT_EQ(changes[1].written->values, std::vector<uint16_t>{1});
  EXPECT_EQ(changes[1].after_ms, 200);
  EXPECT_EQ(changes[1].map.at(0).address, 11);
  // Index 1 is the second step; the first only advances the time.
  const Step& step = c.steps.at(1);
  EXPECT_EQ(step.kind, StepKind::kPeer);
  EXPECT_EQ(step.peer.device, "plc");  // the case's only Modbus peer
  EXPECT_EQ(step.peer.map.at(0).values, std::vector<uint16_t>{1});
}

TEST(ModbusPeerFile, MistakesOfChangesAreRefusedWithTheirPlace) {
  // The plc holds 10 and 11 only, and a run is checked over its whole length: holding 11 = [1, 2]
  // starts inside the map but reaches 12, so the message names 12, placed at the list in column
  // 42.
  struct Row {
    std::string text;
    std::string message;
  } rows[] = {
      {"changes = [{ holding = { 11 = 1 } }]\n",
       ":9:12: a change happens at a session time, 'at_ms', or after a write the device takes, 'written': one of them"},
      {"changes = [{ at_ms = 5, written = { holding = { 10 = 1 } }, holding = { 11 = 1 } }]\n", ":9:12: a change happens"},
      {"changes = [{ at_ms = 5 }]\n",
       ":9:12: a change needs values of holding, input, coils or discrete: what the device holds from then on "
       "(or 'exception' or 'silent': where it fails from then on)"},
      {"changes = [{ at_ms = 5, holding = { 12 = 1 } }]\n",
       ":9:42: holding 12 is not in the map of \"plc\": a change sets what the device holds"},
      {"changes = [{ at_ms = 5, holding = { 11 = [1, 2] } }]\n", ":9:42: holding 12 is not in the map of \"plc\""},
      {"changes = [{ at_ms = 5, after_ms = 3, holding = { 11 = 1 } }]\n",
       ":9:36: after_ms counts from a write ('written'); a change at 'at_ms' takes none"},
      {"changes = [{ at_ms = -1, holding = { 11 = 1 } }]\n", ":9:22: at_ms = -1 is outside 0.."},
      {"changes = [{ at_ms = 5, holdng = { 11 = 1 } }]\n",
       ":9:34: unknown key \"holdng\" in a change (did you mean \"holding\"?)"},
      {"changes = [{ written = { discrete = { 3 = 1 } }, holding = { 11 = 1 } }]\n",
       ":9:43: a device takes no writes to discrete: 'written' names holding registers or coils"},
      {"changes = [{ written = { holding = { 10 = 1 }, coils = { 3 = 1 } }, holding = { 11 = 1 } }]\n",
       ":9:24: 'written' names the values of one write, of one table"},
      {"changes = [{ written = { holding = { 20 = 1 } }, holding = { 11 = 1 } }]\n",
       ":9:43: holding 20 is not in the map of \"plc\""},
      {"[[case.step]]\npeer = { holding = { 12 = 1 } }\n", ":10:27: holding 12 is not in the map of \"plc\""},
      {"[[case.step]]\npeer = { device = \"plx\", holding = { 11 = 1 } }\n",
       ":10:19: no Modbus peer of the case stands in for \"plx\" (did you mean \"plc\"?)"},
      {"[[case.step]]\npeer = { device = \"plc\" }\n",
       ":10:8: a peer step needs values of holding, input, coils or discrete"},
      {"[[case.step]]\npeer = { holding = { 11 = 1 } }\nadvance_ms = 5\n",
       ":10:8: a step does one thing: write, advance_ms, run, peer, or check (expect, runs, run_times, running)"},
  };
  for (const Row& row : rows) {
    // Declared outside the try block so that it stays empty when the text is accepted, which makes
    // the search below fail.
    std::string message;
    try {
      // Calls the parser directly because mistake would put the head with the run in front, and
      // that cannot be combined with the steps used here.
      parse_scenario(kStepsHead + row.text + kStepsTail, "m.scenarios.toml");
    } catch (const ScenarioError& error) {
      message = error.what();
    }
    EXPECT_NE(message.find("m.scenarios.toml" + row.message), std::string::npos) << row.text << "\n" << message;
  }
  // Only a case of steps has a time for them.
  EXPECT_NE(mistake("[[case.peer]]\nkind = \"modbus\"\ndevice = \"plc\"\nholding = { 0 = 0 }\n"
                    "changes = [{ at_ms = 5, holding = { 0 = 1 } }]\n")
                .find("m.scenarios.toml:9:12: a peer's changes happen over the case's time: they need a case of steps"),
            std::string::npos);
  // The head already has a run and this text adds a step. No place is given, so only the wording
  // is checked.
  EXPECT_NE(mistake("[[case.step]]\npeer = { holding = { 0 = 1 } }\n").find("not both"), std::string::npos);
}

}  // namespace
}  // namespace panelsim::scenario
