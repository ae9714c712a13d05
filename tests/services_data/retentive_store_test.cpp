// The retentive store on a real SQLite state file: what a later simulator run loads, what a
// changed project does to stored areas, and that a kill in the middle of commits never leaves a
// mixed state.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "panelsim/project/project_file.h"
#include "panelsim/data/retentive_store.h"
#include "support/service_harness.h"

namespace {

using panelsim::RetentiveStore;
using test_support::AreaSpec;
using test_support::ServiceHarness;
using test_support::TempFolder;

// M is the only area here without the retentive flag, so a test can tell stored values from
// initial ones. D has 8 elements, which makes index 7 its last.
const std::vector<AreaSpec> kAreas = {
    {"D", 2, 8, true}, {"L", 4, 2, true}, {"M", 2, 4, false}};

// Writes the 16-bit slot at byte offset 2 * element, whatever the area's own element size is: in
// L, with 4-byte elements, slot 0 is the first half of element 0. Nothing checks the range, so 2 *
// element + 2 must not exceed the size of the area's bytes.
void put16(panelsim::RegisterArea& area, size_t element, uint16_t value) {
  std::memcpy(area.bytes.data() + 2 * element, &value, 2);
}
uint16_t get16(const panelsim::RegisterArea& area, size_t element) {
  uint16_t value;
  std::memcpy(&value, area.bytes.data() + 2 * element, 2);
  return value;
}

// One simulator run over the project folder `dir`: its areas hold `initial` in every 16-bit
// slot before the store loads.
struct SimulatorRun {
  // The order of steps matters: the areas must exist and hold `initial` before the store is added,
  // because adding it loads the state file over them. Filling afterwards would wipe out the loaded
  // values.
  SimulatorRun(const std::filesystem::path& dir, const std::vector<AreaSpec>& areas,
               uint16_t initial = 0, const std::string& project = "[project]\nname = \"line\"\n")
      : harness(project, test_support::HarnessOptions{dir}) {
    harness.set_areas(areas);
    for (auto& area : harness.registers.areas()) {
      // Testing i + 1 keeps the two-byte write inside the buffer and lets an empty area pass
      // without a write; i / 2 turns the byte offset into a slot index.
      for (size_t i = 0; i + 1 < area.bytes.size(); i += 2) put16(area, i / 2, initial);
    }
    store = &harness.add<RetentiveStore>();
  }
  // The result of find is dereferenced unchecked, so `name` must be one of the areas given to the
  // constructor.
  panelsim::RegisterArea& area(const char* name) { return *harness.registers.find(name); }

  ServiceHarness harness;
  RetentiveStore* store = nullptr;
};

TEST(RetentiveStore, ALaterRunStartsFromTheLastCommittedRetentiveAreas) {
  TempFolder folder;
  {
    // The inner scope ends this session before the second one opens the same state file, which one
    // session holds at a time.
    SimulatorRun first(folder.path(), kAreas, 5);
    EXPECT_EQ(first.store->state_file(), folder.path() / "line.state.sqlite");
    EXPECT_EQ(first.store->completed_runs(), 0);
    put16(first.area("D"), 7, 700);
    put16(first.area("L"), 0, 11);
    put16(first.area("M"), 0, 99);
    // end_run is the commit: D[7] = 700 is stored here and completed_runs goes from 0 to 1.
    first.harness.end_run();
    put16(first.area("D"), 7, 701);  // changed after the last completed run: not kept
  }
  SimulatorRun second(folder.path(), kAreas, 5);
  EXPECT_EQ(second.store->completed_runs(), 1);
  EXPECT_EQ(get16(second.area("D"), 7), 700);
  EXPECT_EQ(get16(second.area("D"), 0), 5);
  EXPECT_EQ(get16(second.area("L"), 0), 11);
  EXPECT_EQ(get16(second.area("M"), 0), 5) << "a non-retentive area keeps its initial values";
  // Where the state came from, and nothing about changed shapes.
  EXPECT_EQ(second.harness.console.str(), "retentive: loaded D, L from " +
                                              (folder.path() / "line.state.sqlite").string() +
                                              " (the state after 1 completed run)\n");
}

TEST(RetentiveStore, WithoutRetentiveAreasNoFileIsMade) {
  TempFolder folder;
  SimulatorRun run(folder.path(), {{"M", 2, 4, false}});
  run.harness.end_run();
  EXPECT_FALSE(run.store->active());
  EXPECT_FALSE(std::filesystem::exists(run.store->state_file()));
}

TEST(RetentiveStore, AChangedAreaKeepsWhatStillFitsAndSaysSo) {
  TempFolder folder;
  {
    // L goes from 2 elements of 4 bytes to 4 of 2 bytes. Both make 8 bytes, so the total size
    // alone would not reveal the change.
    SimulatorRun first(folder.path(), {{"D", 2, 4, true}, {"L", 4, 2, true}, {"S", 2, 4, true}});
    for (size_t i = 0; i < 4; ++i) put16(first.area("D"), i, static_cast<uint16_t>(10 + i));
    put16(first.area("L"), 0, 42);
    put16(first.area("S"), 3, 33);
    first.harness.end_run();
  }
  // D grows, S shrinks, L changes its element size.
  SimulatorRun second(folder.path(), {{"D", 2, 6, true}, {"L", 2, 4, true}, {"S", 2, 2, true}}, 9);
  EXPECT_EQ(get16(second.area("D"), 3), 13);
  EXPECT_EQ(get16(second.area("D"), 4), 9) << "new elements keep their initial values";
  EXPECT_EQ(get16(second.area("L"), 0), 9) << "other element sizes are other values";
  // S was stored as 0, 0, 0, 33; shrinking to 2 elements keeps the leading 0, 0 and drops the 33.
  EXPECT_EQ(get16(second.area("S"), 1), 0) << "the stored 0 replaces the initial 9";
  const std::string console = second.harness.console.str();
  EXPECT_NE(console.find("'D' was stored with 4 elements, the project now has 6: kept the first 4"),
            std::string::npos) << console;
  EXPECT_NE(console.find("'S' was stored with 4 elements, the project now has 2: kept the first 2"),
            std::string::npos) << console;
  EXPECT_NE(console.find("'L' was stored with 4-byte elements"), std::string::npos) << console;
}

TEST(RetentiveStore, AreasNoLongerRetentiveStayInTheFile) {
  TempFolder folder;
  {
    SimulatorRun first(folder.path(), {{"D", 2, 2, true}, {"E", 2, 2, true}});
    put16(first.area("E"), 1, 1234);
    first.harness.end_run();
  }
  {
    SimulatorRun unmarked(folder.path(), {{"D", 2, 2, true}, {"E", 2, 2, false}});
    // This run commits while E is not retentive, so its 1 must not replace the stored 1234, though
    // the run still counts as the second.
    put16(unmarked.area("E"), 1, 1);
    unmarked.harness.end_run();
  }
  SimulatorRun marked_again(folder.path(), {{"D", 2, 2, true}, {"E", 2, 2, true}});
  EXPECT_EQ(get16(marked_again.area("E"), 1), 1234);
  EXPECT_EQ(marked_again.store->completed_runs(), 2);
}

TEST(RetentiveStore, AFileThatIsNoStateFileIsLeftAloneAndStopsTheSimulator) {
  TempFolder folder;
  const auto path = folder.path() / "line.state.sqlite";
  const std::string text = "operator notes, not a database\n";
  std::ofstream(path) << text;
  EXPECT_THROW(SimulatorRun(folder.path(), kAreas), panelsim::StateFileError);
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

TEST(RetentiveStore, TheStateFileKeyIsResolvedAgainstTheProjectFolder) {
  TempFolder folder;
  SimulatorRun run(folder.path(), kAreas, 0, "[retentive]\nstate_file = \"keep.db\"\n");
  run.harness.end_run();
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "keep.db"));
  // The value must be a string; a boolean is refused while the harness is being built.
  EXPECT_THROW(SimulatorRun(folder.path(), kAreas, 0, "[retentive]\nstate_file = true\n"),
               panelsim::ProjectError);
}

// A child commits run after run, every slot of every retentive area holding the run number; the
// parent kills it with SIGKILL at random moments. Whatever moment the kill hits, the file must
// hold one completed run whole: every slot equal, and equal to the count of completed runs.
TEST(RetentiveStore, AKillDuringCommitsLeavesTheLastCompletedRunWhole) {
  TempFolder folder;
  const std::vector<AreaSpec> areas = {{"D", 2, 512, true}, {"W", 2, 64, true}};
  // The fixed seed repeats the same delays in every test run, but where a kill lands in a commit
  // still varies.
  std::mt19937 random(20240611);
  int64_t last_runs = 0;
  for (int round = 0; round < 6; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each round's child resumes from the stored state: after 40 completed runs it writes 41 to
      // every slot and commits that as run 41. The endless loop also keeps the child from
      // returning into the test framework.
      SimulatorRun run(folder.path(), areas);
      for (;;) {
        const auto next = static_cast<uint16_t>(run.store->completed_runs() + 1);
        for (auto& area : run.harness.registers.areas()) {
          for (size_t i = 0; i < area.element_count; ++i) put16(area, i, next);
        }
        run.harness.end_run();
      }
    }
    // Waits 20 to 99 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 80));
    kill(child, SIGKILL);
    int status = 0;
    // The child must be gone before the file is reopened, since its lock lasts as long as the
    // process.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    // Closes at the end of the round, so the next fork does not inherit an open SQLite connection.
    SimulatorRun after(folder.path(), areas);
    const int64_t runs = after.store->completed_runs();
    // Equality is allowed because a kill can come before the round's first commit.
    EXPECT_GE(runs, last_runs) << "round " << round;
    for (const auto& area : after.harness.registers.areas()) {
      for (size_t i = 0; i < area.element_count; ++i) {
        // The count is cut to 16 bits just as the child cut it when writing, so the comparison
        // holds beyond 65535 runs.
        ASSERT_EQ(get16(area, i), static_cast<uint16_t>(runs))
            << "round " << round << " area " << area.name << " element " << i;
      }
    }
    last_runs = runs;
  }
  // With no commits at all, every slot and the count would be 0 and the checks above would pass
  // without testing anything.
  EXPECT_GT(last_runs, 0) << "the child completed runs before it was killed";
}

}  // namespace
