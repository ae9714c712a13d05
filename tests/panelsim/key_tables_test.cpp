// The key tables of the project file: the docs show each section's keys as its rows have them,
// and a value outside its range is worded alike whichever section holds it.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "panelsim/project/key_table.h"
#include "panelsim/project/project_file.h"
#include "panelsim/project/project_keys.h"
#include "panelsim/io/ports.h"
#include "panelsim/services/service_keys.h"
#include "panelsim/io/sockets.h"

namespace {

using panelsim::KeyRows;

// The title has to be, character for character, the words that follow "Keys of " in the docs,
// because the first test searches for heading and table as one piece of text.
struct Section {
  std::string title;  // as docs/panelsim.md heads its table
  KeyRows rows;
};

// Every top-level section, and the tables inside them that have rows of their own.
std::vector<Section> sections() {
  std::vector<Section> all;
  // The headings in the rows are bare, while the docs show them in backticks, so the backticks are
  // added here.
  for (const panelsim::KeySection& s : panelsim::kProjectSections) all.push_back({"`" + std::string(s.heading) + "`", s.rows});
  for (const panelsim::KeySection& s : panelsim::kServiceSections) all.push_back({"`" + std::string(s.heading) + "`", s.rows});
  // These two tables sit inside other sections and are added by hand. The docs test compares the
  // number of tables in the docs with the size of this list, so a nested table that gets docs but
  // no entry here fails the count.
  all.push_back({"a variable of `[macros.NAME.variables]`", panelsim::kVariableKeys});
  all.push_back({"an area's `modbus = { device, table, first }`", panelsim::kAreaModbusKeys});
  return all;
}

std::string docs_text() {
  // The path is built from the demo project's folder, not from the working directory, so the test
  // can be started from anywhere.
  const auto docs = std::filesystem::path(DEMO_PROJECT).parent_path() / ".." / ".." / "docs" / "panelsim.md";
  std::ifstream file(docs);
  std::ostringstream text;
  // A file that cannot be opened gives no characters and no exception. The result is then an empty
  // string, which the caller has to check for.
  text << file.rdbuf();
  return text.str();
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  // The search goes on behind each match, so matches do not overlap. The searched text must not be
  // empty: the position would then never move on and the loop would not end.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

TEST(KeyTables, TheDocsShowEachSectionsKeysAsItsRowsHaveThem) {
  const std::string docs = docs_text();
  ASSERT_FALSE(docs.empty());
  const std::vector<Section> all = sections();
  for (const Section& section : all) {
    const std::string expected = "Keys of " + section.title + ":\n\n" + key_table_markdown(section.rows);
    // Heading, blank line and table are looked up together, so a correct table under the wrong
    // heading fails as well. The failure prints the whole expected text, ready to be copied into
    // the docs.
    EXPECT_NE(docs.find(expected), std::string::npos) << "docs/panelsim.md should hold, as it is:\n\n" << expected;
  }
  // No table of a section that the code does not have, or of one twice.
  EXPECT_EQ(occurrences(docs, "| Key | Type | Default | Range | Meaning |"), all.size());
}

// Gives the message of the first ProjectError. The socket and port settings are read from the
// parsed table by calls of their own, so all three steps are needed to reach each section in the
// cases. The answer "no mistake" cannot pass for an expected message, since those begin with
// "p.toml:".
std::string mistake_of(const std::string& text) {
  try {
    const panelsim::Project project = panelsim::parse_project(text, "p.toml");
    panelsim::read_socket_settings(project.table);
    panelsim::read_port_configs(project.table);
  } catch (const panelsim::ProjectError& error) {
    return error.what();
  }
  return "no mistake";
}

TEST(KeyTables, AValueOutsideItsRangeIsWordedAlikeInEverySection) {
  const struct {
    const char* text;
    // The column, counted from 1, is that of the value and not of the key: in "width = 5000" the 5
    // is character 9. The nan case matters because nan compares false with both bounds, so a check
    // for "below the minimum or above the maximum" alone would let it through.
    const char* message;
  } cases[] = {
      {"[panel]\nwidth = 5000\n", "p.toml:2:9: panel.width = 5000 is outside 1..4096"},
      {"[panel]\ncolor_bits = 20\n", "p.toml:2:14: panel.color_bits = 20 is not one of 16, 24, 32"},
      {"[[area]]\nname = \"W\"\nelement_size = 3\nelements = 4\n",
       "p.toml:3:16: area 'W'.element_size = 3 is not one of 1, 2, 4"},
      {"[run]\ntimeout = 2e6\n", "p.toml:2:11: run.timeout = 2000000 is outside 0..1000000"},
      {"[run]\ntimeout = -0.5\n", "p.toml:2:11: run.timeout = -0.5 is outside 0..1000000"},
      {"[run]\ntimeout = nan\n", "p.toml:2:11: run.timeout = nan is outside 0..1000000"},
      {"[run]\nmax_requests = -1\n", "p.toml:2:16: run.max_requests = -1 is outside 0..9223372036854775807"},
      {"[modbus.plc]\ntransport = \"tcp\"\nhost = \"h\"\npoll_ms = 0\n",
       "p.toml:4:11: modbus.plc.poll_ms = 0 is outside 1..3600000"},
      {"[modbus.d]\ntransport = \"rtu\"\nserial = \"/dev/x\"\nbaud = 1234\n",
       "p.toml:4:8: modbus.d.baud = 1234 is not one of 300, 600,"},
      {"[sockets]\nmax_open = 0\n", "p.toml:2:12: sockets.max_open = 0 is outside 1..1024"},
      {"[ports.1]\ntimeout_ms = -1\n", "p.toml:2:14: ports.1.timeout_ms = -1 is outside 0..60000"},
  };
  for (const auto& c : cases) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It lets the baud case stop after "300, 600," without listing the other rates.
    EXPECT_EQ(mistake_of(c.text).rfind(c.message, 0), 0u) << c.text << "gave: " << mistake_of(c.text);
  }
}

// What the settings hold when the file says nothing is what the rows say (and the docs show).
TEST(KeyTables, AnEmptySectionGivesTheRowsDefaults) {
  const panelsim::Project project =
      panelsim::parse_project("[panel]\n[modbus.plc]\ntransport = \"tcp\"\nhost = \"h\"\n[sockets]\n", "p.toml");
  // The width is compared with its row and then with a plain number. The first catches a default
  // that does not come from the row, the second a row changed by accident.
  EXPECT_EQ(project.panel.width, panelsim::default_of(panelsim::kPanelKeys, "width"));
  EXPECT_EQ(project.panel.width, 800);
  EXPECT_EQ(project.panel.height, 480);
  // Stops the test here if the device is missing, since the lines below index the list.
  ASSERT_EQ(project.modbus_devices.size(), 1u);
  EXPECT_EQ(project.modbus_devices[0].port, 502);
  EXPECT_EQ(project.modbus_devices[0].unit, 1);
  EXPECT_EQ(project.modbus_devices[0].timeout_ms, 500);
  EXPECT_EQ(project.modbus_devices[0].poll_ms, 100);
  // With no [run] section the timeout stays unset, which is different from a timeout of 0, a value
  // inside the allowed range.
  EXPECT_FALSE(project.run.timeout_s.has_value());
  const panelsim::SocketSettings sockets = panelsim::read_socket_settings(project.table);
  EXPECT_EQ(sockets.max_open, 32);
  EXPECT_EQ(sockets.timeout_ms, 2000);
  EXPECT_EQ(sockets.listen_address, "127.0.0.1");
}

}  // namespace
