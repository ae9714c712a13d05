// panelsim replay as a user runs it: recordings of the handshake and of paircopy on its plc,
// written by hand in the format (the fixtures beside this file), replayed green, edited or run
// against a changed macro to diverge at their first difference, and the scenario files written
// from them judged the same way by panelsim test.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/cli_runner.h"
#include "panelsim/recording/project_hash.h"

namespace {

namespace fs = std::filesystem;
using panelsim_test::panelsim;

// Bytes come back exactly as they lie in the file, with no newline translation. A file that cannot
// be opened gives an empty string instead of an error; for a fixture, edited() then throws because
// the first placeholder is not there.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each edit replaces the first place of its text.
using Edits = std::vector<std::pair<std::string, std::string>>;

// Applies the edits in order, each to the text the ones before it left, so a later edit can match
// what an earlier one put in. It works on its own copy of the text. A text that is not found
// throws: otherwise a case whose fixture has moved on would quietly test the unedited recording.
std::string edited(std::string text, const Edits& edits) {
  for (const auto& [from, to] : edits) {
    const size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("the fixture has no " + from);
    text.replace(at, from.size(), to);
  }
  return text;
}

// A recording in REPLAY_FIXTURES together with the project it was made on. The project path is
// both written into the recording and read for its hash.
struct Fixture {
  const char* file;
  const char* project;
};
const Fixture kHandshake{"handshake.recording.jsonl", HANDSHAKE_PROJECT};
const Fixture kPaircopy{"paircopy.recording.jsonl", PAIRCOPY_ONLINE_PROJECT};

// The fixture with its project's path and hash filled in, edited, as a file of the scratch folder.
std::string recording(const Fixture& fixture, const std::string& name, const Edits& edits = {}) {
  fs::create_directories(REPLAY_TEST_SCRATCH);
  // The placeholders are filled in a pass of their own before the case's edits, so that an edit
  // can match the real path or sit next to the real hash, as the moved and the changed project do.
  // Taking the hash from the project file as it is now keeps a change to the example from turning
  // up as a warning in every test.
  const std::string text = edited(read_text(fs::path(REPLAY_FIXTURES) / fixture.file),
                                  {{"@PROJECT@", fixture.project},
                                   {"@SHA256@", *panelsim::file_sha256_hex(fixture.project)}});
  const fs::path path = fs::path(REPLAY_TEST_SCRATCH) / name;
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // a caller hands its path to panelsim.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << edited(text, edits);
  return path.string();
}

// panelsim's output without the address sanitizer's notice of the runs' own stacks, which a
// sanitized build prints once a process ("==123==WARNING: ASan doesn't fully support
// makecontext/swapcontext ..."), and without the panel build's panel-env saying first that it
// cannot make its namespace here: neither is the replay's.
panelsim_test::Outcome replay(const std::string& arguments) {
  // The exit status passes through untouched; only the text is filtered, line by line. Each kept
  // line gets a newline again, so the exact comparisons below can count on a final one.
  panelsim_test::Outcome outcome = panelsim("replay " + arguments);
  std::string kept;
  std::istringstream lines(outcome.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("==", 0) == 0 && line.find("WARNING: ASan") != std::string::npos) continue;
    if (line.rfind("panel-env: ", 0) == 0) continue;
    kept += line + "\n";
  }
  outcome.output = kept;
  return outcome;
}

// The leading space lets the option be appended straight to other arguments, and the quotes keep a
// path with spaces in one piece. Without an argument it names the shipped macros; a case passes a
// mutant's folder instead.
std::string plugins(const std::string& dir = MACRO_PLUGIN_DIR) { return " --plugin-dir '" + dir + "'"; }

// Text without a newline comes back whole, since substr then takes everything up to the end.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Each recording is judged twice: by the replay itself and by panelsim test on the scenario file
// written from it. Both have to agree that the shipped macros behave as recorded.
TEST(Replay, TheExamplesReplayAsRecordedAndTheirScenarioFilesPass) {
  const struct {
    const char* name;
    Fixture fixture;
    Edits edits;
    // The verdict after "replay: FILE: ", compared in full together with its newline, so an
    // additional warning would fail the case too.
    std::string green;
  } cases[] = {
      {"handshake", kHandshake, {}, "3 runs, 2 device writes, 1 outside write, 3 registers at the end as recorded"},
      {"paircopy", kPaircopy, {}, "1 run, 4 device writes, 0 outside writes, 0 registers at the end as recorded"},
      // A poll that the plc answered with exception 2: the replay's poll fails alike, and only it.
      {"handshake with a failed poll",
       kHandshake,
       {{"\"address\":11,\"values\":[0]}\n{\"t_ms\":1302.448", "\"address\":11,\"count\":1,\"code\":92}\n{\"t_ms\":1302.448"},
        {"\"run\":2,\"macro\":\"handshake\",\"result\":0,\"failed\":[]",
         "\"run\":2,\"macro\":\"handshake\",\"result\":0,\"failed\":[\"GetMem:kModbusIllegalAddress\"]"}},
       "3 runs, 2 device writes, 1 outside write, 3 registers at the end as recorded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's name becomes the file name, and the scenario file and the case folder are derived
    // from it, so no case overwrites the files of another.
    const std::string file = recording(c.fixture, std::string(c.name) + ".jsonl", c.edits);
    const panelsim_test::Outcome replayed = replay("'" + file + "'" + plugins());
    EXPECT_EQ(replayed.status, 0) << replayed.output;
    EXPECT_EQ(replayed.output, "replay: " + file + ": " + c.green + "\n");
    // The same recording gives the same result every time.
    EXPECT_EQ(replay("'" + file + "'" + plugins()).output, replayed.output);

    const std::string scenario = file + ".scenarios.toml";
    const panelsim_test::Outcome written = replay("'" + file + "' --to-scenario '" + scenario + "'");
    // Fatal, because without a freshly written scenario file the run below would judge nothing, or
    // one left over from an earlier run.
    ASSERT_EQ(written.status, 0) << written.output;
    // The macros to judge are named only here: the scenario file was written from the recording
    // without a plugin folder, so the same file can be run against any build of them.
    const panelsim_test::Outcome tested = panelsim("test '" + scenario + "'" + plugins() + " --output '" + file + ".cases'");
    EXPECT_EQ(tested.status, 0) << tested.output;
    EXPECT_NE(tested.output.find("1 passed, 0 failed"), std::string::npos) << tested.output;
  }
}

// A difference is made from either side: three cases edit the recording and run the shipped
// macros, the other two run a mutant. Both verdicts have to fail, each naming the difference in
// its own words.
TEST(Replay, AChangedMacroOrAnEditedRecordingFailsAtItsFirstDivergenceInBothVerdicts) {
  const struct {
    const char* name;
    Fixture fixture;
    // Empty where the mutant alone makes the difference. An edit to "" removes a whole line: the
    // zero-pair case drops all four device writes and zeroes the pair's second value, which gives
    // a recording with 0 writes against the mutant's 4.
    Edits edits;
    std::string plugin_dir;
    // Times here are the replay's against the recorded ones. The run that polls once ends at 1.100
    // s instead of 1.403 s, 303 ms off and far outside the 50 ms allowed. The run that returned
    // otherwise ends at 1.400 s, 3 ms off and so accepted, which leaves the result, 0 against 3,
    // as its first divergence.
    std::string first;             // the replay's first line, after "replay: FILE: "
    // Looked for anywhere in the output, so an entry may stop early, as those do that leave out
    // what the run got.
    std::string scenario_mismatch;  // in panelsim test's output of the scenario file
  } cases[] = {
      {"swapped pair",
       kPaircopy,
       {{"\"address\":0,\"values\":[4660]", "\"address\":0,\"values\":[48879]"},
        {"\"address\":1,\"values\":[48879]", "\"address\":1,\"values\":[4660]"}},
       MACRO_PLUGIN_DIR,
       "at 0.500 s paircopy wrote holding 0 = [4660] to plc; the recording has [48879] (line 6)",
       "write 1 to plc: expected holding 0 = [48879 (0xbeef)] (function 6), got holding 0 = [4660 (0x1234)] (function 6)"},
      // A pair with a zero, which paircopy leaves alone and the mutant copies.
      {"paircopy copying what it must not",
       kPaircopy,
       {{"\"values\":[0,0,0,0,4660,48879]", "\"values\":[0,0,0,0,4660,0]"},
        {"\"address\":5,\"values\":[48879]", "\"address\":5,\"values\":[0]"},
        {"{\"t_ms\":501.420,\"e\":\"device_write\",\"run\":1,\"device\":\"plc\",\"table\":\"holding\",\"address\":0,\"values\":[4660],\"function\":6}\n", ""},
        {"{\"t_ms\":501.801,\"e\":\"device_write\",\"run\":1,\"device\":\"plc\",\"table\":\"holding\",\"address\":1,\"values\":[48879],\"function\":6}\n", ""},
        {"{\"t_ms\":502.190,\"e\":\"device_write\",\"run\":1,\"device\":\"plc\",\"table\":\"holding\",\"address\":2,\"values\":[4660],\"function\":6}\n", ""},
        {"{\"t_ms\":502.577,\"e\":\"device_write\",\"run\":1,\"device\":\"plc\",\"table\":\"holding\",\"address\":3,\"values\":[48879],\"function\":6}\n", ""},
        {"\"values\":[4660,48879,4660,48879,4660,48879]", "\"values\":[0,0,0,0,4660,0]"}},
       PAIRCOPY_CONDITION_PLUGINS,
       "at 0.500 s paircopy wrote holding 0 = [4660] to plc; the recording has no more writes to plc (it has 0)",
       "writes to plc: expected 0 writes, got 4 writes, the first one more being holding 0 = [4660 (0x1234)] (function 6)"},
      {"a handshake that polls once",
       kHandshake,
       {},
       HANDSHAKE_POLLS_ONCE_PLUGINS,
       "at 1.100 s handshake (rising LW:0.0) ended at 1.100 s; the recording has it end at 1.403 s (run 2, line 5)",
       "runs of handshake: expected started 1.001 s (rising LW:0.0), ended 1.403 s, result 0 (within 50 ms), got "
       "started 1.000 s (rising LW:0.0), ended 1.100 s, result 0"},
      {"a run that returned otherwise",
       kHandshake,
       {{"\"run\":2,\"macro\":\"handshake\",\"result\":0", "\"run\":2,\"macro\":\"handshake\",\"result\":3"}},
       MACRO_PLUGIN_DIR,
       "at 1.400 s handshake (rising LW:0.0) returned 0; the recording has it return 3 (run 2, line 5)",
       "runs of handshake: expected started 1.001 s (rising LW:0.0), ended 1.403 s, result 3"},
      {"an acknowledgement the replay reads too late",
       kHandshake,
       {{"\"t_ms\":1302.448,\"e\":\"read\",\"run\":2,\"device\":\"plc\",\"table\":\"holding\",\"address\":11,\"values\":[0]",
         "\"t_ms\":1302.448,\"e\":\"read\",\"run\":2,\"device\":\"plc\",\"table\":\"holding\",\"address\":11,\"values\":[1]"},
        {"\"t_ms\":1402.931,\"e\":\"read\"", "\"t_ms\":1302.931,\"e\":\"read\""}},
       MACRO_PLUGIN_DIR,
       "at 1.300 s handshake (rising LW:0.0) ended at 1.300 s; the recording has it end at 1.403 s (run 2, line 5)",
       "runs of handshake: expected started 1.001 s (rising LW:0.0), ended 1.403 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = recording(c.fixture, std::string(c.name) + ".jsonl", c.edits);
    const panelsim_test::Outcome replayed = replay("'" + file + "'" + plugins(c.plugin_dir));
    // Status 1 means the recording was readable and the replay differed from it; 0 is a replay as
    // recorded, and 2 a recording that was refused.
    EXPECT_EQ(replayed.status, 1) << replayed.output;
    EXPECT_EQ(first_line(replayed.output), "replay: " + file + ": " + c.first) << replayed.output;
    // The whole output is compared here, including what follows the first line, which the check
    // above leaves open.
    EXPECT_EQ(replay("'" + file + "'" + plugins(c.plugin_dir)).output, replayed.output);

    const std::string scenario = file + ".scenarios.toml";
    // Writing the scenario file succeeds although the replay of the same recording fails: it
    // states what was recorded, and the difference only shows once macros are run against it.
    ASSERT_EQ(replay("'" + file + "' --to-scenario '" + scenario + "'").status, 0);
    const panelsim_test::Outcome tested =
        panelsim("test '" + scenario + "'" + plugins(c.plugin_dir) + " --output '" + file + ".cases'");
    EXPECT_EQ(tested.status, 1) << tested.output;
    EXPECT_NE(tested.output.find(c.scenario_mismatch), std::string::npos) << tested.output;
  }
}

// Each case spoils one place of the handshake, which is otherwise good, so the line in the message
// is the line of that edit.
TEST(Replay, BadRecordingsAreRefusedWithTheirLineAndKey) {
  const struct {
    const char* name;
    Edits edits;
    // Begins with the line number. Only the start of the output is compared, so a message may end
    // in the middle, as the one for the junk line does.
    std::string message;  // after "panelsim replay: FILE:"
  } cases[] = {
      {"version", {{"\"version\":1", "\"version\":2"}}, "1: version 2 of the recording format: this panelsim reads version 1"},
      {"no header", {{"\"recording\":\"panelsim\"", "\"recording\":\"other\""}},
       "1: not a panelsim recording: the first line is no header {\"recording\": \"panelsim\", ...}"},
      {"unknown kind", {{"\"e\":\"run_end\"", "\"e\":\"run_stop\""}}, "3: unknown event \"e\": \"run_stop\""},
      {"missing key", {{"\"device_write\",\"run\":2,\"device\":\"plc\",", "\"device_write\",\"run\":2,"}},
       "6: a \"device_write\" event needs \"device\""},
      {"time going back", {{"\"t_ms\":1202.006", "\"t_ms\":1001.000"}},
       "8: \"t_ms\" goes back: 1001.000 ms, after 1101.517 ms at line 7"},
      {"a line of junk inside", {{"{\"t_ms\":1302.448", "garbage {\"t_ms\":1302.448"}}, "9: no JSON object: \"garbage"},
      {"a value out of range", {{"\"address\":11,\"values\":[0]", "\"address\":11,\"values\":[70000]"}},
       "7: \"values\" of a \"read\" event is 70000, outside 0..65535"},
      {"a device the project lacks", {{"\"device\":\"plc\"", "\"device\":\"plx\""}},
       "6: the project has no Modbus device \"plx\" ([modbus.NAME]) (did you mean \"plc\"?)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = recording(kHandshake, std::string("bad ") + c.name + ".jsonl", c.edits);
    const panelsim_test::Outcome replayed = replay("'" + file + "'" + plugins());
    // Status 2 keeps a recording that cannot be used apart from one that diverges, which gives 1.
    EXPECT_EQ(replayed.status, 2) << replayed.output;
    EXPECT_EQ(replayed.output.rfind("panelsim replay: " + file + ":" + c.message, 0), 0u) << replayed.output;
  }
}

TEST(Replay, ACutLastLineIsAWarningAndTheReplayEndsAtTheLineBefore) {
  // The whole recording is written first for its filled-in path and hash; the cut copy goes to a
  // file of its own.
  std::string text = read_text(recording(kHandshake, "whole.jsonl"));
  text.resize(text.rfind("\"registers\""));  // killed while writing the end line
  const std::string file = (fs::path(REPLAY_TEST_SCRATCH) / "cut.jsonl").string();
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  const panelsim_test::Outcome replayed = replay("'" + file + "'" + plugins());
  EXPECT_EQ(replayed.status, 0) << replayed.output;
  // The registers to compare stood in the part cut off, so the verdict counts 0 of them where the
  // whole recording has 3. The warning comes before the verdict, and the status stays 0.
  EXPECT_EQ(replayed.output, "panelsim replay: warning: " + file +
                                 ":15: the last line is cut short (the session was killed while writing it?); the "
                                 "replay ends at line 14\nreplay: " + file +
                                 ": 3 runs, 2 device writes, 1 outside write, 0 registers at the end as recorded\n");
}

TEST(Replay, WhatTheSizeLimitLeftOutIsAWarning) {
  // The message adds up the counts, 0 + 7 + 2 = 9, and names only the kinds that lost something,
  // so "read" with its 0 does not appear.
  const std::string file = recording(kHandshake, "dropped.jsonl", {{"\"dropped\":{}", "\"dropped\":{\"read\":0,\"bytes_in\":7,\"write\":2}"}});
  const panelsim_test::Outcome replayed = replay("'" + file + "'" + plugins());
  EXPECT_EQ(replayed.status, 0) << replayed.output;
  EXPECT_EQ(first_line(replayed.output), "panelsim replay: warning: " + file +
                                             ":15: the session left out 9 event lines at its size limit (bytes_in 7, "
                                             "write 2): the replay has only what was written, and differs where the "
                                             "rest is missing");
}

TEST(Replay, AProjectThatChangedSinceTheRecordingIsAWarningAndWithStrictAnError) {
  const std::string hash = *panelsim::file_sha256_hex(HANDSHAKE_PROJECT);
  // Putting 00 in front of the true hash makes it differ while its digits stay known. The message
  // shows the first 12 characters of each: 12 of the project's hash, and for the recording the 00
  // with the first 10.
  const std::string file = recording(kHandshake, "changed project.jsonl", {{"\"project_sha256\":\"", "\"project_sha256\":\"00"}});
  const std::string problem = file + ":1: the project file " + HANDSHAKE_PROJECT + " differs from the one recorded (SHA-256 " +
                              hash.substr(0, 12) + "..., the recording's 00" + hash.substr(0, 10) + "...)";
  const panelsim_test::Outcome lenient = replay("'" + file + "'" + plugins());
  EXPECT_EQ(lenient.status, 0) << lenient.output;
  EXPECT_EQ(lenient.output.rfind("panelsim replay: warning: " + problem + "\n", 0), 0u) << lenient.output;
  // Strict turns the same problem from a warning into a refusal. The output is compared whole, so
  // no verdict may follow it.
  const panelsim_test::Outcome strict = replay("'" + file + "' --strict" + plugins());
  EXPECT_EQ(strict.status, 2) << strict.output;
  EXPECT_EQ(strict.output, "panelsim replay: " + problem + "; --strict refuses it\n");
}

TEST(Replay, TheToleranceIsHowFarARunsTimesMayLieFromTheRecordedOnes) {
  // The recorded handshake ends at 1403 ms, 3 ms after the replay's poll at 1400 ms.
  const std::string file = recording(kHandshake, "tolerance.jsonl");
  // The limit is inclusive: 1403 - 1400 = 3 passes at 3 and fails at 2.
  EXPECT_EQ(replay("'" + file + "' --tolerance-ms 3" + plugins()).status, 0);
  // The run's start lies only 1 ms off, 1.000 s against the recorded 1.001 s, and so still passes
  // at 2 ms; that is why the end is the first divergence.
  const panelsim_test::Outcome tight = replay("'" + file + "' --tolerance-ms 2" + plugins());
  EXPECT_EQ(tight.status, 1) << tight.output;
  EXPECT_EQ(first_line(tight.output), "replay: " + file +
                                          ": at 1.400 s handshake (rising LW:0.0) ended at 1.400 s; the recording has "
                                          "it end at 1.403 s (run 2, line 5)");
}

TEST(Replay, ARecordedProjectThatIsNotFoundIsNamedAndProjectReplacesIt) {
  // The path to replace is the one recording() has just filled in, not text of the fixture.
  const std::string file = recording(kHandshake, "moved project.jsonl", {{HANDSHAKE_PROJECT, "plant/handshake.toml"}});
  const panelsim_test::Outcome missing = replay("'" + file + "'" + plugins());
  EXPECT_EQ(missing.status, 2) << missing.output;
  EXPECT_EQ(missing.output, "panelsim replay: " + file +
                                ":1: the recorded project \"plant/handshake.toml\" is neither in this folder nor beside "
                                "the recording; name it with --project FILE\n");
  const panelsim_test::Outcome given = replay("'" + file + "' --project '" + HANDSHAKE_PROJECT + "'" + plugins());
  EXPECT_EQ(given.status, 0) << given.output;
}

TEST(Replay, AGigabyteOfJunkFailsAtItsFirstLine) {
  const struct {
    // The first start is split into two literals because a hex escape takes every hex digit after
    // it, and the E of ELF is one. The second begins like a header but its line never ends, so
    // only the limit on a line's length can stop the reading.
    const char* start;
    std::string message;
  } cases[] = {
      {"\x7f" "ELF junk", "1: not a panelsim recording: it starts with \"\\x7FELF junk"},
      {"{\"recording\":", "1: not a panelsim recording: the line is longer than 16 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    const std::string file = (fs::path(REPLAY_TEST_SCRATCH) / "junk.jsonl").string();
    {
      std::ofstream(file, std::ios::binary | std::ios::trunc) << c.start;
    }
    // Growing the file to 1 << 30 = 1073741824 bytes fills it with zeros, which hold no newline:
    // to the reader it is one line of a gigabyte.
    ASSERT_EQ(::truncate(file.c_str(), off_t{1} << 30), 0);  // the rest a hole: no disk taken
    const panelsim_test::Outcome replayed = replay("'" + file + "'" + plugins());
    EXPECT_EQ(replayed.status, 2) << replayed.output;
    EXPECT_EQ(replayed.output.rfind("panelsim replay: " + file + ":" + c.message, 0), 0u) << replayed.output;
    // Both cases use the same name, and the next one starts from a new file.
    fs::remove(file);
  }
}

}  // namespace
