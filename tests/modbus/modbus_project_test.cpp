// The project file's Modbus devices and the areas bound to them: what a valid file yields, and
// that each mistake names file, line and column.
#include <gtest/gtest.h>

#include "panelsim/project/project_file.h"
#include "support/project_mistake.h"

namespace {

using panelsim::ModbusTable;
using panelsim::ModbusTransport;
using panelsim::parse_project;

// Feeds project text to parse_project and checks both outcomes: the devices and area bindings a
// valid project yields, and the message a rejected one gives. Valid files have plain tests; a
// table of BadFile rows drives one parameterised test, which gets the message through
// project_mistake and compares its position and wording. Many rows are put together from kTcp,
// kRtu and area(), whose line counts fix the expected line:column, so a line added to one of these
// moves the positions in the rows built on it.
TEST(ModbusProject, ReadsDevicesInFileOrderWithTheirDefaultsAndTheAreasBoundToThem) {
  const auto project = parse_project(R"(
[modbus.plc]
transport = "tcp"
host = "10.0.0.5"
[modbus.drive]
transport = "rtu"
serial = "/dev/ttyUSB0"
baud = 9600
parity = "even"
stop_bits = 2
unit = 7
timeout_ms = 200
poll_ms = 50
[modbus.spare]
transport = "tcp"
host = "spare"
unit = 255
[[area]]
name = "HR"
elements = 10
modbus = { device = "plc", table = "holding", first = 100 }
[[area]]
name = "CO"
element_size = 1
elements = 16
modbus = { device = "drive", table = "coils" }
[[area]]
name = "LW"
elements = 4
)", "/p/line.toml");
  ASSERT_EQ(project.modbus_devices.size(), 3u);
  const auto& plc = project.modbus_devices[0];
  EXPECT_EQ(plc.name, "plc");
  EXPECT_EQ(plc.transport, ModbusTransport::kTcp);
  EXPECT_EQ(plc.host, "10.0.0.5");
  // The plc section sets none of port, unit, timeout_ms and poll_ms, so these four values are the
  // defaults.
  EXPECT_EQ(plc.port, 502);
  EXPECT_EQ(plc.unit, 1);
  EXPECT_EQ(plc.timeout_ms, 500);
  EXPECT_EQ(plc.poll_ms, 100);
  EXPECT_EQ(panelsim::place_of(plc), "/p/line.toml:2:1");
  const auto& drive = project.modbus_devices[1];
  EXPECT_EQ(drive.transport, ModbusTransport::kRtu);
  EXPECT_EQ(drive.serial, "/dev/ttyUSB0");
  EXPECT_EQ(drive.baud, 9600);
  // The word "even" in the file is kept as the letter that libmodbus takes for a serial line's
  // parity.
  EXPECT_EQ(drive.parity, 'E');
  // The one serial setting the drive section leaves out, so 8 is a default; the values around it
  // come from the file.
  EXPECT_EQ(drive.data_bits, 8);
  EXPECT_EQ(drive.stop_bits, 2);
  EXPECT_EQ(drive.unit, 7);
  EXPECT_EQ(drive.timeout_ms, 200);
  EXPECT_EQ(drive.poll_ms, 50);
  // 255 is valid here only because the device is tcp: the RtuUnit255 row below refuses the same
  // number on a serial line.
  EXPECT_EQ(project.modbus_devices[2].unit, 255);  // a device nobody uses is fine

  ASSERT_EQ(project.areas.size(), 3u);
  ASSERT_TRUE(project.areas[0].modbus.has_value());
  EXPECT_EQ(project.areas[0].modbus->device, "plc");
  EXPECT_EQ(project.areas[0].modbus->table, ModbusTable::kHolding);
  EXPECT_EQ(project.areas[0].modbus->first, 100);
  // HR gives no element_size, so 10 elements in 20 bytes show the default of 2 bytes each.
  EXPECT_EQ(project.areas[0].bytes.size(), 20u);
  ASSERT_TRUE(project.areas[1].modbus.has_value());
  EXPECT_EQ(project.areas[1].modbus->table, ModbusTable::kCoils);
  // The binding of CO has no 'first', which then counts as address 0.
  EXPECT_EQ(project.areas[1].modbus->first, 0);
  EXPECT_FALSE(project.areas[2].modbus.has_value());
}

// The limit is checked in registers, not in elements: starting at 65533 would already put the
// fourth register at 65536. The rows PastTheLastRegister and PastTheLastBit hold the refusing
// side.
TEST(ModbusProject, AnAreaMayEndExactlyAtTheLastAddress) {
  // 2 elements of 4 bytes are 4 registers: 65532..65535.
  const auto project = parse_project(R"(
[modbus.plc]
transport = "tcp"
host = "plc"
[[area]]
name = "D"
element_size = 4
elements = 2
modbus = { device = "plc", table = "input", first = 65532 }
)", "p.toml");
  EXPECT_EQ(project.areas[0].modbus->first, 65532);
}

// One rejected project. The name becomes part of the test's name, so it must be unique in the
// table and made of letters, digits or underscores. The text is a std::string because rows join it
// from pieces at run time; the other members point to literals.
struct BadFile {
  const char* name;
  std::string text;
  const char* where;    // "line:column"
  const char* message;  // part of the message
};
// GoogleTest finds this overload by the argument's type. Without it a failing row would be shown
// as the raw bytes of the struct.
void PrintTo(const BadFile& c, std::ostream* out) { *out << c.name; }

class ModbusProjectErrors : public testing::TestWithParam<BadFile> {};

TEST_P(ModbusProjectErrors, NameFileLineAndColumn) {
  const BadFile& bad = GetParam();
  const std::string message = test_support::project_mistake([&] { parse_project(bad.text, "dir/p.toml"); });
  // An empty message means that parsing raised no mistake. The test stops there, as position and
  // wording would have nothing to be compared with.
  ASSERT_FALSE(message.empty()) << "accepted: " << bad.text;
  // Searching backwards from index 0 can match only at index 0, so this tests a prefix. The colon
  // and space after the column keep an expected 4:1 from passing for 4:10.
  EXPECT_EQ(message.rfind(std::string("dir/p.toml:") + bad.where + ": ", 0), 0u) << message;
  EXPECT_NE(message.find(bad.message), std::string::npos) << message;
}

const std::string kTcp = "[modbus.plc]\ntransport = \"tcp\"\nhost = \"plc\"\n";  // lines 1-3
const std::string kRtu = "[modbus.plc]\ntransport = \"rtu\"\nserial = \"/dev/ttyS1\"\n";
std::string area(const std::string& binding, int element_size = 2, int elements = 10) {
  return "[[area]]\nname = \"HR\"\nelement_size = " + std::to_string(element_size) +
         "\nelements = " + std::to_string(elements) + "\nmodbus = " + binding + "\n";  // lines +1..+5
}

// A missing key has no place of its own, so those rows expect the section header (1:1) or the
// binding's brace (8:10). PastTheLastBit points at the brace too, as it has no 'first' to blame.
// In PastTheLastRegister 4 elements of 4 bytes are 8 registers, so 65530 + 8 - 1 = 65537 is the
// end it reports.
INSTANTIATE_TEST_SUITE_P(
    Table, ModbusProjectErrors,
    testing::Values(
        BadFile{"SectionTypo", kTcp + "prot = 502\n", "4:8", "unknown key \"prot\" in [modbus.plc] (did you mean \"port\"?)"},
        BadFile{"NoTransport", "[modbus.plc]\nhost = \"plc\"\n", "1:1", "[modbus.plc] needs 'transport'"},
        BadFile{"BadTransport", "[modbus.plc]\ntransport = \"tpc\"\n", "2:13", "is not one of tcp, rtu (did you mean \"tcp\"?)"},
        BadFile{"TcpWithoutHost", "[modbus.plc]\ntransport = \"tcp\"\n", "1:1", "[modbus.plc] needs 'host'"},
        BadFile{"RtuWithoutSerial", "[modbus.plc]\ntransport = \"rtu\"\nbaud = 9600\n", "1:1", "[modbus.plc] needs 'serial'"},
        BadFile{"RtuWithHost", kRtu + "host = \"plc\"\n", "4:8", "'host' is a key of tcp devices; a rtu device takes serial"},
        BadFile{"TcpWithBaud", kTcp + "baud = 9600\n", "4:8", "'baud' is a key of rtu devices"},
        BadFile{"PortZero", kTcp + "port = 0\n", "4:8", "modbus.plc.port = 0 is outside 1..65535"},
        BadFile{"TcpUnitInTheGap", kTcp + "unit = 250\n", "4:8", "modbus.plc.unit = 250 is outside 0..247 (or 255"},
        BadFile{"RtuUnit255", kRtu + "unit = 255\n", "4:8", "modbus.plc.unit = 255 is outside 0..247"},
        BadFile{"OddBaud", kRtu + "baud = 12345\n", "4:8", "modbus.plc.baud = 12345 is not one of 300, 600"},
        BadFile{"BadParity", kRtu + "parity = \"evn\"\n", "4:10", "is not one of none, even, odd (did you mean \"even\"?)"},
        BadFile{"NoTimeout", kTcp + "timeout_ms = 0\n", "4:14", "modbus.plc.timeout_ms = 0 is outside 1..60000"},
        BadFile{"EmptyHost", "[modbus.plc]\ntransport = \"tcp\"\nhost = \"\"\n", "3:8", "modbus.plc.host must not be empty"},
        BadFile{"NotASection", "modbus = 3\n", "1:10", "modbus must be written as [modbus.NAME] sections"},
        BadFile{"UnknownDevice", kTcp + area("{ device = \"plx\", table = \"holding\" }"), "8:21",
                "area 'HR'.modbus: no device is named \"plx\" (did you mean [modbus.plc]?)"},
        BadFile{"NoDeviceAtAll", area("{ device = \"plc\", table = \"holding\" }"), "5:21",
                "(the project has no [modbus.NAME] section)"},
        BadFile{"BindingTypo", kTcp + area("{ device = \"plc\", table = \"holding\", frist = 1 }"), "8:55",
                "unknown key \"frist\" in area 'HR'.modbus (did you mean \"first\"?)"},
        BadFile{"BindingWithoutTable", kTcp + area("{ device = \"plc\" }"), "8:10", "area 'HR'.modbus needs 'table'"},
        BadFile{"BadTable", kTcp + area("{ device = \"plc\", table = \"holdings\" }"), "8:36",
                "is not one of holding, input, coils, discrete (did you mean \"holding\"?)"},
        BadFile{"RegistersInBytes", kTcp + area("{ device = \"plc\", table = \"input\" }", 1), "8:36",
                "table = \"input\" holds 16-bit registers: its area needs element_size = 2 or 4, not 1"},
        BadFile{"BitsInWords", kTcp + area("{ device = \"plc\", table = \"coils\" }", 2), "8:36",
                "table = \"coils\" holds bits: its area needs element_size = 1, not 2"},
        BadFile{"PastTheLastRegister", kTcp + area("{ device = \"plc\", table = \"holding\", first = 65530 }", 4, 4),
                "8:55", "area 'HR' runs past address 65535 of its device: 4 elements from address 65530 end at 65537"},
        BadFile{"PastTheLastBit", kTcp + area("{ device = \"plc\", table = \"discrete\" }", 1, 65537), "8:10",
                "end at 65536"},
        BadFile{"FirstOutOfRange", kTcp + area("{ device = \"plc\", table = \"holding\", first = -1 }"), "8:55",
                "area 'HR'.modbus.first = -1 is outside 0..65535"},
        BadFile{"RetentiveDeviceArea", kTcp + area("{ device = \"plc\", table = \"holding\" }") + "retentive = true\n",
                "9:13", "area 'HR' lives on device 'plc', which keeps its values: it cannot be retentive"},
        BadFile{"InitOnADeviceArea",
                kTcp + area("{ device = \"plc\", table = \"holding\" }") + "[[init]]\narea = \"HR\"\nvalues = [1]\n",
                "10:8", "init: area 'HR' lives on device 'plc'"}),
    [](const testing::TestParamInfo<BadFile>& tested) { return std::string(tested.param.name); });

}  // namespace
