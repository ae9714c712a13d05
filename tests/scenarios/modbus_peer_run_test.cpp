// `panelsim test` with Modbus peers, on modbus_devices.toml: paircopy reads its pair from the plc
// (TCP) and writes the copy to the drive (RTU).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/cli_runner.h"

namespace {

using panelsim_test::Outcome;
using panelsim_test::panelsim;

// `cases` in a scenario file of that project, in a fresh folder, run.
Outcome run_cases(const std::string& name, const std::string& cases) {
  // Each test passes its own name and so has a folder to itself. It is emptied first, so that
  // files of an earlier run, the output folder among them, cannot affect this one.
  const std::filesystem::path dir = std::filesystem::path(SCENARIO_TEST_SCRATCH) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "m.scenarios.toml";
  std::ofstream(file) << "project = \"" MODBUS_PROJECT "\"\n" << cases;
  return panelsim("test " + file.string() + " --plugin-dir " MACRO_PLUGIN_DIR " --output " + (dir / "cases").string());
}

// The plc holds the pair to copy at 100 and 101. The drive needs addresses 0 to 3 in its map for
// the macro's four writes to land there, and their zeros differ from both values copied. The text
// starts with a line break, which adds a blank line before the first peer.
constexpr char kDevices[] = R"(
[[case.peer]]
kind = "modbus"
device = "plc"
holding = { 100 = [0x1234, 0xBEEF] }
[[case.peer]]
kind = "modbus"
device = "drive"
holding = { 0 = [0, 0, 0, 0] }
)";

TEST(ModbusPeerRun, TheWritesThatTheDevicesReceivedAreCheckedInOrder) {
  const std::string head = "\n[[case]]\nrun = { macro = \"paircopy\" }\n";
  const std::string cases =
      head + "name = \"all four writes\"\n" + kDevices +
      "[case.expect]\nmodbus_writes = [{ device = \"drive\", table = \"holding\", address = 0, values = [0x1234] },\n"
      "  { device = \"drive\", table = \"holding\", address = 1, values = [0xBEEF] },\n"
      "  { device = \"drive\", table = \"holding\", address = 2, values = [0x1234] },\n"
      "  { device = \"drive\", table = \"holding\", address = 3, values = [0xBEEF] }]\n" +
      head + "name = \"a write out of order\"\n" + kDevices +
      "[case.expect]\nmodbus_writes = [{ device = \"drive\", table = \"holding\", address = 0, values = [0x1234] },\n"
      "  { device = \"drive\", table = \"holding\", address = 2, values = [0x1234] },\n"
      "  { device = \"drive\", table = \"holding\", address = 1, values = [0xBEEF] },\n"
      "  { device = \"drive\", table = \"holding\", address = 3, values = [0xBEEF], function = 16 }]\n" +
      head + "name = \"fewer writes than the drive received\"\n" + kDevices +
      "[case.expect]\nmodbus_writes = [{ device = \"drive\", table = \"holding\", address = 0, values = [0x1234] }]\n" +
      head + "name = \"more writes than the drive received\"\n" + kDevices +
      "[case.expect]\nmodbus_writes = [{ device = \"plc\", table = \"holding\", address = 100, values = [1] }]\n";
  const Outcome o = run_cases("writes", cases);
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("PASS  all four writes"), std::string::npos) << o.output;
  // Writes are compared by position and not realigned, so swapping the middle two gives two
  // errors. Write 4 has the right address and value and fails on its function alone, 6 instead of
  // 16. Each device is checked on its own: the last case names only the plc, so the drive is
  // expected to receive nothing and its four writes are an error too. Column 17 is the list itself
  // and column 18 its first entry.
  for (const char* line : {
           ":35:3: write 2 to drive: expected holding 2 = [4660 (0x1234)], got holding 1 = [48879 (0xbeef)] (function 6)",
           ":36:3: write 3 to drive: expected holding 1 = [48879 (0xbeef)], got holding 2 = [4660 (0x1234)] (function 6)",
           ":37:3: write 4 to drive: expected holding 3 = [48879 (0xbeef)] (function 16), got holding 3 = [48879 "
           "(0xbeef)] (function 6)",
           ":52:17: writes to drive: expected 1 write, got 4 writes, the first one more being holding 1 = [48879 "
           "(0xbeef)] (function 6)",
           ":67:18: write 1 to plc: expected holding 100 = [1 (0x1)], got none: plc received 0 writes",
           ":67:17: writes to drive: expected 0 writes, got 4 writes, the first one more being holding 0 = [4660 "
           "(0x1234)] (function 6)",
       }) {
    EXPECT_NE(o.output.find(std::string("m.scenarios.toml") + line), std::string::npos) << line << "\n" << o.output;
  }
}

// The map a device holds at the end: the values its writes left, and an address it does not hold.
TEST(ModbusPeerRun, TheMapThatADeviceHoldsAtTheEndIsChecked) {
  // The drive ends with the pair twice, at 0 and 1 and again at 2 and 3. The expected 0xBEEE is
  // one less than the 0xBEEF at address 3, so exactly one of the four values differs.
  const std::string cases = std::string("\n[[case]]\nname = \"the copy\"\nrun = { macro = \"paircopy\" }\n") + kDevices +
                            "[case.expect]\nmodbus_map = [{ device = \"drive\", holding = { 0 = [0x1234, 0xBEEF], "
                            "2 = [0x1234, 0xBEEE] } },\n  { device = \"plc\", holding = { 102 = 0 } }]\n";
  const Outcome o = run_cases("map", cases);
  EXPECT_EQ(o.status, 1) << o.output;
  // The address in the message is that of the value, 2 + 1 = 3, while the place is the start of
  // its list, column 73. The plc's map ends at 101, so 102 is reported as absent even though the
  // expected value is 0: a missing address does not count as zero.
  for (const char* line : {":16:73: drive holding[3]: expected 48878 (0xbeee), got 48879 (0xbeef)",
                           ":17:39: plc holding[102]: expected 0 (0x0), got no such address: the device's map does "
                           "not hold it"}) {
    EXPECT_NE(o.output.find(std::string("m.scenarios.toml") + line), std::string::npos) << line << "\n" << o.output;
  }
  // Address 0 matches, and a match must not be reported.
  EXPECT_EQ(o.output.find("drive holding[0]"), std::string::npos) << o.output;
}

// A peer for a device that the project lacks is the case's error; a device of the project that
// no peer stands in for is never reached: the macro's requests fail as for a device that is off.
TEST(ModbusPeerRun, ACaseTalksToTheDevicesOfItsPeersOnly) {
  // In the second case the read from the plc works and the write to the drive is what fails; in
  // the third the read already fails. Both cases expect their failure, so both pass. The second
  // one's modbus_map needs no device name, as the plc is its only peer.
  const std::string cases = R"(
[[case]]
name = "a peer for no device"
run = { macro = "paircopy" }
peer = [{ kind = "modbus", device = "plx" }]

[[case]]
name = "no peer for the drive"
run = { macro = "paircopy" }
peer = [{ kind = "modbus", device = "plc", holding = { 100 = [1, 2] } }]
expect = { failures = ["SetMem:kModbusNoConnection"], modbus_map = [{ holding = { 100 = [1, 2] } }] }

[[case]]
name = "no peer at all"
run = { macro = "paircopy" }
expect = { failures = ["GetMem:kModbusNoConnection"] }
)";
  const Outcome o = run_cases("devices", cases);
  // The status comes from the first case alone. Its error does not keep the two cases after it
  // from running, as their PASS lines show.
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("m.scenarios.toml:6:37: the project has no Modbus device \"plx\" ([modbus.NAME]) "
                          "(did you mean \"plc\"?)"),
            std::string::npos)
      << o.output;
  EXPECT_NE(o.output.find("PASS  no peer for the drive"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("PASS  no peer at all"), std::string::npos) << o.output;
}

// Changes over the case's time, on the drive's flag (holding 4): one 100 ms after a write the drive
// took (a macro's, or a step's to a device area, which reaches the device), none after a write it
// refused with an exception; and the plc's pair changed at 50 ms, which the second copy reads.
TEST(ModbusPeerRun, ChangesLandAtTheirTimeAfterAWriteTheDeviceTook) {
  const std::string devices = R"(
[[case.peer]]
kind = "modbus"
device = "plc"
holding = { 100 = [0x1234, 0xBEEF] }
changes = [{ at_ms = 50, holding = { 100 = [5, 6] } }]
[[case.peer]]
kind = "modbus"
device = "drive"
holding = { 0 = [0, 0, 0, 0, 0] }
exception = [{ table = "holding", address = 3, code = 4 }]
changes = [
  { written = { holding = { 0 = 0x1234 } }, after_ms = 100, holding = { 4 = 1 } },
  { written = { holding = { 3 = 0xBEEF } }, holding = { 4 = 2 } },
]
)";
  const auto copy_case = [&](const std::string& name, const std::string& steps, const std::string& map) {
    return "\n[[case]]\nname = \"" + name + "\"\n" + devices + steps +
           "[case.expect]\nfailures = [\"SetMem:kModbusDeviceFailure\"]\nmodbus_map = [{ device = \"drive\", holding = { " +
           map + " } }]\n";
  };
  const std::string by_hand = "[[case.step]]\nrun = \"paircopy\"\n";
  const std::string cases =
      copy_case("99 ms after the write", by_hand + "[[case.step]]\nadvance_ms = 99\n", "0 = [0x1234, 0xBEEF, 0x1234, 0, 0]") +
      copy_case("100 ms after the write", by_hand + "[[case.step]]\nadvance_ms = 100\n", "4 = 1") +
      copy_case("the pair at 50 ms", by_hand + "[[case.step]]\nadvance_ms = 50\n" + by_hand, "0 = [5, 6, 5, 0]") +
      "\n[[case]]\nname = \"a step's write\"\n" + devices +
      "[[case.step]]\nwrite = [\"COPY:0=0x1234\"]\n[[case.step]]\nadvance_ms = 100\n"
      "[case.expect]\nmodbus_map = [{ device = \"drive\", holding = { 4 = 1 } }]\n";
  const Outcome o = run_cases("changes", cases);
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("4 passed, 0 failed"), std::string::npos) << o.output;
}

}  // namespace
