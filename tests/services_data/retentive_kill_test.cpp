// The simulator itself as a process: killed with SIGKILL in the middle of a macro run, it keeps the
// retentive state of its last completed run, and the next simulator run starts from there; a
// second session on the same state file is refused at start instead of losing runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "support/service_harness.h"

namespace {

using test_support::TempFolder;

constexpr char kHoldId[] = "3078ab5976d14cfbadb310c9c49ce64d";

std::string project_text() {
  return std::string("[project]\nname = \"hold\"\nplugin_dir = \"") + MACRO_PLUGIN_DIR + "\"\n" +
         "[[area]]\nname = \"R\"\nelement_size = 2\nelements = 2\nretentive = true\n"
         "[[area]]\nname = \"H\"\nelement_size = 2\nelements = 1\n"
         "[[init]]\narea = \"H\"\nvalues = [3]\n"
         "[macros.hold]\nplugin = \"test_retentive_hold.so\"\nid = \"" + kHoldId + "\"\n"
         "[macros.hold.variables]\n"
         "\"1\" = { area = \"R\", first = 0, length = 2 }\n"
         "\"2\" = { area = \"H\", first = 0, length = 1 }\n";
}

// Starts panelsim with `args`; its stdout and stderr come back through `*output_fd`.
pid_t start(const std::vector<std::string>& args, int* output_fd) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    dup2(pipe_fds[1], STDERR_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(PANELSIM_BINARY));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(PANELSIM_BINARY, argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  *output_fd = pipe_fds[0];
  return child;
}

// Reads `fd` until `marker` appears or it closes; returns all that was read.
std::string read_until(int fd, const std::string& marker) {
  std::string text;
  char chunk[256];
  while (text.find(marker) == std::string::npos) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    text.append(chunk, static_cast<size_t>(got));
  }
  return text;
}

struct StoredState {
  int64_t completed_runs = -1;
  std::vector<uint8_t> r_bytes;
  std::string integrity;
};

StoredState read_state(const std::filesystem::path& file) {
  StoredState state;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  const auto query = [&](const char* sql, auto&& take) {
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sql;
    if (sqlite3_step(statement) == SQLITE_ROW) take(statement);
    sqlite3_finalize(statement);
  };
  query("PRAGMA integrity_check", [&](sqlite3_stmt* s) {
    state.integrity = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  });
  query("SELECT value FROM retentive_meta WHERE key = 'completed_runs'",
        [&](sqlite3_stmt* s) { state.completed_runs = sqlite3_column_int64(s, 0); });
  query("SELECT bytes FROM retentive_area WHERE name = 'R'", [&](sqlite3_stmt* s) {
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(s, 0));
    state.r_bytes.assign(bytes, bytes + sqlite3_column_bytes(s, 0));
  });
  sqlite3_close(db);
  return state;
}

TEST(RetentiveKill, AKilledSimulatorKeepsTheLastCompletedRunAndTheNextRunGoesOn) {
  TempFolder folder;
  const auto project = folder.path() / "hold.toml";
  std::ofstream(project) << project_text();
  const auto state_file = folder.path() / "hold.state.sqlite";

  // Runs 1 and 2 complete; run 3 sets R to 3, 3 and then waits, to be killed.
  int err_fd = -1;
  const pid_t simulator =
      start({"run", project.string(), "hold", "--repeat", "10", "--no-frames"}, &err_fd);
  ASSERT_GT(simulator, 0);
  const std::string said = read_until(err_fd, "holding");
  ASSERT_NE(said.find("holding"), std::string::npos) << said;
  kill(simulator, SIGKILL);
  int status = 0;
  waitpid(simulator, &status, 0);
  close(err_fd);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  const StoredState killed = read_state(state_file);
  EXPECT_EQ(killed.integrity, "ok");
  EXPECT_EQ(killed.completed_runs, 2);
  EXPECT_EQ(killed.r_bytes, (std::vector<uint8_t>{2, 0, 2, 0}));

  // The next simulator run loads 2, 2 and completes its run: 3, 3.
  const pid_t next = start({"run", project.string(), "hold", "--set", "H:0=0", "--no-frames"},
                           &err_fd);
  ASSERT_GT(next, 0);
  const std::string next_said = read_until(err_fd, "\x01");  // all of it, to the end
  waitpid(next, &status, 0);
  close(err_fd);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << next_said;
  const StoredState after = read_state(state_file);
  EXPECT_EQ(after.completed_runs, 3);
  EXPECT_EQ(after.r_bytes, (std::vector<uint8_t>{3, 0, 3, 0}));
}

// Waits for `child` and returns its exit status (-1 when it did not exit), with what it said.
int finish(pid_t child, int output_fd, std::string* said) {
  *said = read_until(output_fd, "\x01");  // all of it, to the end
  close(output_fd);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr char kInUse[] = "is in use by another panelsim session";

TEST(RetentiveSessions, ASecondSessionOnTheStateFileIsRefusedAtStartAndChangesNothing) {
  TempFolder folder;
  const auto project = folder.path() / "hold.toml";
  std::ofstream(project) << project_text();
  const auto state_file = folder.path() / "hold.state.sqlite";

  int first_fd = -1;
  const pid_t first =
      start({"run", project.string(), "hold", "--repeat", "10", "--no-frames"}, &first_fd);
  ASSERT_GT(first, 0);
  ASSERT_NE(read_until(first_fd, "holding").find("holding"), std::string::npos);

  // The first holds in its third run, after committing two.
  int second_fd = -1;
  const pid_t second = start({"run", project.string(), "hold", "--set", "H:0=0", "--repeat", "5",
                              "--no-frames"}, &second_fd);
  ASSERT_GT(second, 0);
  std::string said;
  EXPECT_EQ(finish(second, second_fd, &said), 1) << said;
  EXPECT_NE(said.find(state_file.string() + " " + kInUse), std::string::npos) << said;
  EXPECT_EQ(read_state(state_file).completed_runs, 2);

  kill(first, SIGKILL);
  int status = 0;
  waitpid(first, &status, 0);
  close(first_fd);
  // The lock went with the killed process.
  const pid_t next = start({"run", project.string(), "hold", "--set", "H:0=0", "--no-frames"},
                           &second_fd);
  EXPECT_EQ(finish(next, second_fd, &said), 0) << said;
  EXPECT_EQ(read_state(state_file).completed_runs, 3);
}

TEST(RetentiveSessions, TwoSessionsStartedAtOnceLoseNoRunSilently) {
  TempFolder folder;
  const auto project = folder.path() / "hold.toml";
  std::ofstream(project) << project_text();
  constexpr int kRepeats = 300;
  const std::vector<std::string> args = {"run", project.string(), "hold", "--set", "H:0=0",
                                         "--repeat", std::to_string(kRepeats), "--no-frames"};
  int fds[2] = {-1, -1};
  const pid_t sessions[2] = {start(args, &fds[0]), start(args, &fds[1])};
  int finished = 0;
  for (int i = 0; i < 2; ++i) {
    ASSERT_GT(sessions[i], 0);
    std::string said;
    const int status = finish(sessions[i], fds[i], &said);
    // Each session either ran all its runs, or was refused and said so.
    if (status == 0) {
      ++finished;
    } else {
      EXPECT_EQ(status, 1) << said;
      EXPECT_NE(said.find(kInUse), std::string::npos) << said;
    }
  }
  EXPECT_GE(finished, 1);
  const StoredState state = read_state(folder.path() / "hold.state.sqlite");
  EXPECT_EQ(state.completed_runs, kRepeats * finished);
  const auto count = static_cast<uint8_t>(kRepeats * finished);
  const auto high = static_cast<uint8_t>((kRepeats * finished) >> 8);
  EXPECT_EQ(state.r_bytes, (std::vector<uint8_t>{count, high, count, high}))
      << "R holds the count of every completed run";
}

}  // namespace
