// The panelsim binary against hostile input and failing disks: every mistake ends with a clear
// message and a failing exit status, never a crash, a hang or a success that is not one.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "panelsim/commands/fault_injection.h"
#include "sim_fixture.h"

namespace {

struct Outcome {
  int status = -1;         // exit status, or -signal
  std::string output;      // stdout and stderr
  long peak_rss_kib = 0;
};

// Runs panelsim with `arguments` as they are (no shell), optionally with writes limited to
// `file_size_limit` bytes: the way a full disk looks to the program (SIGXFSZ ignored, EFBIG).
Outcome panelsim(const std::vector<std::string>& arguments, long file_size_limit = -1) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_fds[1], 1);
    ::dup2(pipe_fds[1], 2);
    ::close(pipe_fds[0]);
    if (file_size_limit >= 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv{const_cast<char*>(PANELSIM_BINARY)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(PANELSIM_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  Outcome outcome;
  char chunk[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0;) outcome.output.append(chunk, n);
  ::close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  outcome.peak_rss_kib = usage.ru_maxrss;
  return outcome;
}

std::vector<std::string> demo_run(const std::filesystem::path& out, std::vector<std::string> more = {}) {
  std::vector<std::string> arguments{"run", DEMO_PROJECT, "paircopy", "--plugin-dir", MACRO_PLUGIN_DIR,
                                     "--output", out.string()};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

bool has(const Outcome& o, const std::string& text) { return o.output.find(text) != std::string::npos; }

TEST(HostileInput, ALongDottedKeyOrHeaderIsRefusedWithItsPlace) {
  const auto dir = panelsim_test::fresh_dir("files");
  std::string parts = "a";
  for (int i = 1; i < 50000; ++i) parts += ".a";
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"dd.toml", "x." + parts + " = 1\n", ":1:1: a dotted key or table header of more than 64 parts"},
      {"hh.toml", "# a header\n[" + parts + "]\n", ":2:2: a dotted key or table header of more than 64 parts"},
      {"big.toml", std::string(3 << 20, '#'), ": the project file holds more than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    const auto file = dir / c.name;
    std::ofstream(file) << c.text;
    const Outcome o = panelsim({"run", file.string(), "x"});
    EXPECT_EQ(o.status, 1) << c.name << "\n" << o.output.substr(0, 300);
    EXPECT_TRUE(has(o, file.string() + c.message)) << o.output.substr(0, 300);
  }
  // What is not a regular file is refused before it is read: a device would feed the reader
  // without end, a FIFO would block it.
  const Outcome endless = panelsim({"run", "/dev/zero", "x"});
  EXPECT_EQ(endless.status, 1);
  EXPECT_TRUE(has(endless, "/dev/zero: is not a regular file (a device), so it cannot be the project file"))
      << endless.output;
  const auto fifo = dir / "fifo.toml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Outcome piped = panelsim({"run", fifo.string(), "x"});
  EXPECT_EQ(piped.status, 1);
  EXPECT_TRUE(has(piped, fifo.string() + ": is not a regular file (a FIFO), so it cannot be the project file"))
      << piped.output;
  const Outcome folder = panelsim({"run", dir.string(), "x"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_TRUE(has(folder, "is a folder, not a project file")) << folder.output;
}

TEST(HostileInput, SetIndexesAndValuesAreDecimalOrHex) {
  const auto out = panelsim_test::fresh_dir("out");
  // paircopy copies LW 704 and 705 into LW 700 to 703; "0704" is element 704, "08" is eight.
  const Outcome o = panelsim(demo_run(out, {"--no-frames", "--set", "LW:0704=07,08"}));
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(has(o, "LW[700]: 0 -> 7 (0x7)")) << o.output;
  EXPECT_TRUE(has(o, "LW[701]: 0 -> 8 (0x8)")) << o.output;
  const Outcome hex = panelsim(demo_run(out, {"--no-frames", "--set", "LW:0x2C0=0x10,0x20"}));
  EXPECT_TRUE(has(hex, "LW[700]: 0 -> 16 (0x10)")) << hex.output;
}

TEST(HostileInput, MessagesShowBadArgumentsEscapedAndCut) {
  const auto out = panelsim_test::fresh_dir("out");
  const std::string long_item(100000, '7');  // about what one argument may hold
  struct Case {
    std::string set;
    std::string message;
  };
  const Case cases[] = {
      {"L\x1b[2JW:0=1", "--set: the project has no area \"L\\x1B[2JW\""},
      {"LW:0=1\x07", "--set: \"1\\x07\" is not a number, in \"LW:0=1\\x07\""},
      {"LW:0=" + long_item + "x", "--set: \"" + std::string(60, '7') + "...\" (100001 bytes) is not a number"},
  };
  for (const Case& c : cases) {
    const Outcome o = panelsim(demo_run(out, {"--set", c.set}));
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(has(o, c.message)) << o.output.substr(0, 400);
    EXPECT_LT(o.output.size(), 1000u);
    EXPECT_EQ(o.output.find('\x1b'), std::string::npos);
  }
}

TEST(HostileInput, TheRequestNumberOfAFaultTakesTheWhole64BitRange) {
  EXPECT_EQ(panelsim::FaultInjection::parse("GetMem:4@18446744073709551615").nth, UINT64_MAX);
  EXPECT_EQ(panelsim::FaultInjection::parse("GetMem:010").code, 10);  // decimal, not octal
  for (const char* bad : {"GetMem:4@18446744073709551616", "GetMem:4@-1", "GetMem:4@0x10"}) {
    try {
      panelsim::FaultInjection::parse(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find("must be a whole number from 1 to 18446744073709551615"),
                std::string::npos) << error.what();
    }
  }
}

TEST(HostileInput, AFullDiskFailsTheRunAndNewMacro) {
  const auto out = panelsim_test::fresh_dir("out");
  const Outcome trace = panelsim(demo_run(out, {"--no-frames", "--trace", "/dev/full"}));
  EXPECT_EQ(trace.status, 1) << trace.output;
  EXPECT_TRUE(has(trace, "cannot write the trace file /dev/full")) << trace.output;
  EXPECT_FALSE(has(trace, "trace: /dev/full")) << trace.output;

  const auto macros = panelsim_test::fresh_dir("macros");
  const Outcome made = panelsim({"new-macro", "valve_check", "--macros-dir", macros.string()}, 0);
  EXPECT_EQ(made.status, 1) << made.output;
  EXPECT_TRUE(has(made, "cannot write the files of")) << made.output;
  EXPECT_FALSE(has(made, "created " + (macros / "valve_check").string())) << made.output;
  EXPECT_FALSE(std::filesystem::exists(macros / "valve_check"));  // nothing half-made is left

  // A frame that cannot be written fails its "Render" (code 11) and leaves no file behind.
  const auto frames = panelsim_test::fresh_dir("frames");
  const Outcome render = panelsim({"run", DEMO_PROJECT, "chainplot1", "--plugin-dir", MACRO_PLUGIN_DIR,
                                   "--output", out.string(), "--frames", frames.string()}, 0);
  EXPECT_TRUE(has(render, "cannot write " + (frames / "0001-chainplot1.png").string())) << render.output;
  EXPECT_TRUE(std::filesystem::is_empty(frames)) << render.output;
}

// A golden frame that cannot be written whole (a full disk) leaves the one before it as it was:
// the case fails, and the golden file is still the last valid frame.
TEST(HostileInput, AFullDiskLeavesTheGoldenFrameAsItWas) {
  const auto dir = panelsim_test::fresh_dir("golden-full");
  const auto file = dir / "g.scenarios.toml";
  const std::string head = std::string("project = \"") + DEMO_PROJECT +
                           "\"\n[[case]]\nname = \"path\"\nrun = { macro = \"pathview\" }\n"
                           "expect = { frame = { golden = \"path.png\" } }\n";
  std::ofstream(file) << head;
  const std::vector<std::string> update{"test", file.string(), "--plugin-dir", MACRO_PLUGIN_DIR,
                                        "--output", (dir / "cases").string(), "--update-golden"};
  ASSERT_EQ(panelsim(update).status, 0);
  std::ifstream first_in(dir / "path.png", std::ios::binary);
  const std::string first((std::istreambuf_iterator<char>(first_in)), std::istreambuf_iterator<char>());
  ASSERT_GT(first.size(), 1100u);
  std::ofstream(file) << head << "given = { registers = [\"LW:256=60\"] }\n";  // another screen
  const Outcome full = panelsim(update, 900);  // the trace fits, the frame does not
  EXPECT_EQ(full.status, 1) << full.output;
  EXPECT_TRUE(has(full, "cannot write the golden frame")) << full.output;
  std::ifstream after_in(dir / "path.png", std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(after_in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(after == first) << "the golden file holds " << after.size() << " bytes";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().filename().string().find(".path.png."), std::string::npos) << entry.path();
  }
}

TEST(HostileInput, OneLargeAreaIsHeldOnce) {
  const auto dir = panelsim_test::fresh_dir("project");
  const auto file = dir / "large.toml";
  std::ofstream(file) << "[project]\nplugin_dir = \"" MACRO_PLUGIN_DIR "\"\n"
                      << "[[area]]\nname = \"LW\"\nelement_size = 4\nelements = 67108864\n"  // 256 MiB
                      << "[macros.paircopy]\nid = \"" << panelsim_test::kPaircopyId << "\"\n"
                      << "[macros.paircopy.variables]\n"
                      << "\"1\" = { area = \"LW\", first = 67108000, length = 4 }\n"
                      << "\"2\" = { area = \"LW\", first = 67108004, length = 2 }\n";
  const Outcome o = panelsim({"run", file.string(), "paircopy", "--output", (dir / "out").string(),
                              "--set", "LW:67108004=5,6"});
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(has(o, "registers changed: 4\n  LW[67108000]: 0 -> 5 (0x5)\n")) << o.output;
  // The bytes once (256 MiB) and the program; a second copy would pass 512 MiB.
  EXPECT_LT(o.peak_rss_kib, 450 * 1024) << o.peak_rss_kib << " KiB";
}

}  // namespace
