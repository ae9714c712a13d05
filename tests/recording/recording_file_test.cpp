// The recording's file on its own: its bound, its times and a write that fails part way.
#include "panelsim/recording/recording_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace panelsim::recording {
namespace {

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string scratch(const std::string& name) { return ::testing::TempDir() + "recording_file_" + name; }

TEST(RecordingFile, TimesAreMillisecondsToAThousandthAndNeverDecrease) {
  const struct {
    double t_ms;
    const char* text;
  } cases[] = {{0, "0"}, {12, "12"}, {12.3456, "12.346"}, {0.0004, "0"}, {600000.25, "600000.25"}, {1.5, "1.5"}};
  for (const auto& c : cases) EXPECT_EQ(RecordingFile::time_text(c.t_ms), c.text) << c.t_ms;

  std::ostringstream err;
  const std::string path = scratch("times.jsonl");
  {
    RecordingFile file(path, kDefaultLimitBytes, err);
    file.header({{"recording", "panelsim"}});
    file.event(5, EventKind::kRead, {{"device", "plc"}});
    file.event(3, EventKind::kWrite, {{"area", "LW"}});  // earlier than the line before: written as 5
    file.end(7, Json::array());
    file.event(8, EventKind::kRunEnd, {{"run", 1}});  // after the end: nothing more is written
    file.end(9, Json::array());
  }
  const std::vector<std::string> lines = lines_of(path);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], R"({"t_ms":5,"e":"read","device":"plc"})");
  EXPECT_EQ(lines[2], R"({"t_ms":5,"e":"write","area":"LW"})");
  EXPECT_EQ(Json::parse(lines[3])["lines"], 2);
  EXPECT_EQ(err.str(), "");
}

TEST(RecordingFile, PastTheLimitEventsAreCountedAsDroppedAndTheEndLineStillFits) {
  std::ostringstream err;
  const std::string path = scratch("limit.jsonl");
  const uint64_t limit = 2048;
  uint64_t written_reads = 0;
  {
    RecordingFile file(path, limit, err);
    file.header({{"recording", "panelsim"}, {"version", 1}});
    for (int i = 0; i < 200; ++i) {
      file.event(i, i % 4 == 0 ? EventKind::kRunStart : EventKind::kRead, {{"device", "plc"}, {"values", {i, i}}});
    }
    written_reads = file.lines();
    // Registers enough to pass the limit on their own: the entries that do not fit are left out.
    Json registers = Json::array();
    for (int i = 0; i < 400; ++i) registers.push_back({{"area", "LW"}, {"index", 2 * i}, {"values", {i}}});
    file.end(200, registers);
    EXPECT_LE(file.bytes(), limit);
  }
  const std::vector<std::string> lines = lines_of(path);
  ASSERT_GE(lines.size(), 3u);
  const Json end = Json::parse(lines.back());
  EXPECT_EQ(end["e"], "end");
  EXPECT_EQ(end["lines"], written_reads);
  EXPECT_EQ(lines.size(), written_reads + 2);
  EXPECT_EQ(end["dropped"]["read"].get<uint64_t>() + end["dropped"]["run_start"].get<uint64_t>() + written_reads, 200u);
  EXPECT_GT(end["dropped"]["run_start"].get<uint64_t>(), 0u);
  EXPECT_EQ(end["dropped"]["can_in"], 0);  // every kind is counted, also those never dropped
  EXPECT_EQ(end["registers"].size() + end["registers_left_out"].get<size_t>(), 400u);
  EXPECT_GT(end["registers"].size(), 0u);
}

// A file that may grow only so far (the process's file size limit, as a full disk): the line
// that did not fit is taken off again, the failure is said once, and nothing more is written.
TEST(RecordingFile, AWriteThatFailsPartWayLeavesWholeLinesAndIsSaidOnce) {
  const std::string path = scratch("full.jsonl");
  const std::string err_path = scratch("full.err");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    const rlimit small{300, 300};
    setrlimit(RLIMIT_FSIZE, &small);
    std::ofstream err_file(err_path);
    RecordingFile file(path, kDefaultLimitBytes, err_file);
    file.header({{"recording", "panelsim"}});
    for (int i = 0; i < 20; ++i) file.event(i, EventKind::kRead, {{"device", "plc"}, {"values", {i, i, i}}});
    file.end(20, Json::array());
    err_file.flush();
    _exit(file.failed() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the file did not say it failed";
  std::ifstream in(path);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.back(), '\n');
  for (const std::string& line : lines_of(path)) EXPECT_TRUE(Json::accept(line)) << line;
  const std::vector<std::string> said = lines_of(err_path);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("cannot write the recording " + path + ": File too large"), std::string::npos) << said[0];
}

TEST(RecordingFile, AFileThatCannotBeMadeNamesThePathAndTheReason) {
  std::ostringstream err;
  try {
    RecordingFile file("/nonexistent-folder/r.jsonl", kDefaultLimitBytes, err);
    FAIL() << "made";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "--record /nonexistent-folder/r.jsonl: cannot make the file: No such file or directory");
  }
}

}  // namespace
}  // namespace panelsim::recording
