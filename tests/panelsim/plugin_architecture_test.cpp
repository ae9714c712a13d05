// A plug-in of the other build is refused before loading, with what it is and the build to use.
#include <gtest/gtest.h>

#include <elf.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "panelsim/plugins/plugin_architecture.h"
#include "panelsim/plugins/plugin_loader.h"
#include "support/cli_runner.h"

namespace {

// The first bytes of an ELF shared object of that class and machine: all the check reads.
std::filesystem::path elf_stub(const std::string& name, unsigned char word_class, uint16_t machine) {
  // The name may hold folders, as in "other_build_scenarios/plugins/probe.so"; they are created
  // here, before the file is opened.
  const auto path = std::filesystem::path(PANELSIM_TEST_SCRATCH) / name;
  std::filesystem::create_directories(path.parent_path());
  // The array starts with the identification bytes, and the rest are zero. 64 bytes is the size of
  // a 64-bit ELF header, which also covers the shorter 32-bit one.
  unsigned char header[64] = {ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3, word_class, ELFDATA2LSB, EV_CURRENT};
  // The file type is a 16-bit field right behind the identification bytes. ET_DYN fits in its low
  // byte, and the high byte is already zero.
  header[EI_NIDENT] = ET_DYN;
  // The machine is stored low byte first, to agree with ELFDATA2LSB above. EM_AARCH64, for
  // example, is 183 and is stored as B7 00.
  header[EI_NIDENT + 2] = static_cast<unsigned char>(machine & 0xFF);
  header[EI_NIDENT + 3] = static_cast<unsigned char>(machine >> 8);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the caller uses the path.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
  return path;
}

// Pointers of 4 bytes mean that the tests themselves are the 32-bit build. The tests use this to
// choose the stub that is foreign to the running build.
constexpr bool kPanelBuild = sizeof(void*) == 4;

TEST(PluginArchitecture, APlugInOfTheOtherBuildNamesTheBuildToUse) {
  struct Case {
    const char* file;
    unsigned char word_class;
    uint16_t machine;
    bool refused;
    const char* says;
  };
  // Which stub is refused depends on the running build: the 32-bit one takes the ARM stub and
  // refuses x86-64, the 64-bit one does the reverse. AArch64 is refused by both, although its word
  // size is that of the 64-bit build, so the machine counts as well as the class.
  const Case cases[] = {
      {"arm32.so", ELFCLASS32, EM_ARM, !kPanelBuild, "32-bit ARM plug-in"},
      {"x86_64.so", ELFCLASS64, EM_X86_64, kPanelBuild, "64-bit x86-64 plug-in"},
      {"aarch64.so", ELFCLASS64, EM_AARCH64, true, "64-bit AArch64 plug-in"},
  };
  for (const Case& c : cases) {
    const std::string problem = panelsim::plugin_architecture_problem(elf_stub(c.file, c.word_class, c.machine));
    EXPECT_EQ(!problem.empty(), c.refused) << c.file << ": " << problem;
    // An accepted file gives an empty text, so there are no words to look for.
    if (!c.refused) continue;
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    EXPECT_NE(problem.find(panelsim::served_record_layout()), std::string::npos) << problem;
  }
  const std::string arm = panelsim::plugin_architecture_problem(elf_stub("arm32.so", ELFCLASS32, EM_ARM));
  const std::string x86 = panelsim::plugin_architecture_problem(elf_stub("x86_64.so", ELFCLASS64, EM_X86_64));
  // The commands as installed, never a path of the toolkit's tree.
  const std::string& refused = kPanelBuild ? x86 : arm;
  // The advice names the build that fits the plug-in, not the one running: the 32-bit build
  // refuses the x86-64 stub and points to the native command.
  EXPECT_NE(refused.find(kPanelBuild ? "run it with panelsim, the native panelsim"
                                     : "run it with panelsim-armhf, the armhf panelsim under qemu-arm"),
            std::string::npos) << refused;
  EXPECT_EQ(refused.find("build/"), std::string::npos) << refused;
}

TEST(PluginArchitecture, TheLoaderRefusesItBeforeTheSystemLoaderSeesIt) {
  const auto path = kPanelBuild ? elf_stub("other.so", ELFCLASS64, EM_X86_64) : elf_stub("other.so", ELFCLASS32, EM_ARM);
  panelsim::PluginLoader loader;
  try {
    loader.load("other", path, "00000000000000000000000000000000");
    // Reached only if load() returns without throwing; the expectations in the handler would
    // otherwise be skipped and the test would pass.
    FAIL() << "loaded a plug-in of the other build";
  } catch (const panelsim::PluginError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("macro 'other'"), std::string::npos) << what;
    EXPECT_NE(what.find("run it with"), std::string::npos) << what;
    // The system loader's own complaint about a wrong class contains "ELFCLASS". Its absence shows
    // that the check answered first.
    EXPECT_EQ(what.find("ELFCLASS"), std::string::npos) << what;
  }
}

// Every case of a scenario file would fail alike: panelsim test says it once, before any case.
TEST(PluginArchitecture, ScenariosOnAPlugInOfTheOtherBuildStopOnceBeforeTheCases) {
  const auto folder = std::filesystem::path(PANELSIM_TEST_SCRATCH) / "other_build_scenarios";
  // Clears what an earlier run left. This has to come before elf_stub(), which writes the plug-in
  // into the same folder.
  std::filesystem::remove_all(folder);
  // The stub lies where the project below looks for it: the folder named by plugin_dir, and the
  // macro's name with ".so".
  const auto stub = kPanelBuild ? elf_stub("other_build_scenarios/plugins/probe.so", ELFCLASS64, EM_X86_64)
                                : elf_stub("other_build_scenarios/plugins/probe.so", ELFCLASS32, EM_ARM);
  std::ofstream(folder / "project.toml") << "[project]\nplugin_dir = \"plugins\"\n"
                                            "[[area]]\nname = \"LW\"\nelements = 4\n"
                                            "[macros.probe]\nid = \"6d1e2f3a4b5c4d6e8f7a9b0c1d2e3f4a\"\n";
  std::ofstream scenarios(folder / "probe.scenarios.toml");
  scenarios << "project = \"project.toml\"\n";
  // With three cases, a message given per case would appear three times, which the second search
  // below would notice.
  for (const char* name : {"one", "two", "three"}) {
    scenarios << "[[case]]\nname = \"" << name << "\"\nrun = { macro = \"probe\" }\n";
  }
  // This stream is still in scope when the command runs, so it is closed by hand; otherwise text
  // left in its buffer could be missing from the file that the command reads.
  scenarios.close();
  const panelsim_test::Outcome o = panelsim_test::panelsim(
      "test " + (folder / "probe.scenarios.toml").string() + " --output " + (folder / "cases").string());
  EXPECT_EQ(o.status, 2) << o.output;
  const std::string problem = "macro 'probe' (" + stub.string() + "): cannot load the plug-in";
  const size_t first = o.output.find(problem);
  EXPECT_NE(first, std::string::npos) << o.output;
  // Looks for a second copy behind the first. If there was no first one, npos + 1 wraps to 0 and
  // the whole output is searched again, so only the expectation above fails.
  EXPECT_EQ(o.output.find(problem, first + 1), std::string::npos) << o.output;
  EXPECT_EQ(o.output.find("ERROR"), std::string::npos) << o.output;
}

TEST(PluginArchitecture, AFileThatIsNoElfIsLeftToTheLoader) {
  const auto path = std::filesystem::path(PANELSIM_TEST_SCRATCH) / "text.so";
  std::ofstream(path) << "not a plug-in\n";
  // The file lacks the ELF magic bytes, so the check has no objection to give: an empty answer
  // means "not refused here", not "this can be loaded".
  EXPECT_EQ(panelsim::plugin_architecture_problem(path), "");
}

}  // namespace
