// A plug-in of the other build is refused before loading, with what it is and the build to use.
#include <gtest/gtest.h>

#include <elf.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "panelsim/plugins/plugin_architecture.h"
#include "panelsim/plugins/plugin_loader.h"

namespace {

// The first bytes of an ELF shared object of that class and machine: all the check reads.
std::filesystem::path elf_stub(const std::string& name, unsigned char word_class, uint16_t machine) {
  // PANELSIM_TEST_SCRATCH comes from the build. Stubs with the same name overwrite each other, so
  // a test that reuses "arm32.so" gets the newly written header.
  const auto path = std::filesystem::path(PANELSIM_TEST_SCRATCH) / name;
  std::filesystem::create_directories(path.parent_path());
  // The listed bytes fill indices 0 to 6 of e_ident: magic, class, byte order and version. The
  // rest of the 64 bytes are zero.
  unsigned char header[64] = {ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3, word_class, ELFDATA2LSB, EV_CURRENT};
  header[EI_NIDENT] = ET_DYN;
  // e_type sits at offset 16 and e_machine at 18 in both the 32-bit and the 64-bit header, so one
  // layout serves both classes. The low byte goes first to agree with ELFDATA2LSB: EM_AARCH64 is
  // 183, stored as B7 00.
  header[EI_NIDENT + 2] = static_cast<unsigned char>(machine & 0xFF);
  header[EI_NIDENT + 3] = static_cast<unsigned char>(machine >> 8);
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // the path is returned.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
  return path;
}

// The pointer size of the test program itself tells which build is running: 4 bytes means the
// 32-bit one, which accepts the ARM stub and refuses the x86-64 one.
constexpr bool kPanelBuild = sizeof(void*) == 4;

TEST(PluginArchitecture, APlugInOfTheOtherBuildNamesTheBuildToUse) {
  struct Case {
    const char* file;
    unsigned char word_class;
    uint16_t machine;
    // AArch64 is refused in both builds; the other two rows swap their results with the build.
    bool refused;
    const char* says;
  };
  const Case cases[] = {
      {"arm32.so", ELFCLASS32, EM_ARM, !kPanelBuild, "32-bit ARM plug-in"},
      {"x86_64.so", ELFCLASS64, EM_X86_64, kPanelBuild, "64-bit x86-64 plug-in"},
      {"aarch64.so", ELFCLASS64, EM_AARCH64, true, "64-bit AArch64 plug-in"},
  };
  for (const Case& c : cases) {
    const std::string problem = panelsim::plugin_architecture_problem(elf_stub(c.file, c.word_class, c.machine));
    // An empty string means that the check has no objection.
    EXPECT_EQ(!problem.empty(), c.refused) << c.file << ": " << problem;
    if (!c.refused) continue;
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    EXPECT_NE(problem.find(panelsim::served_record_layout()), std::string::npos) << problem;
  }
  // Just one of these two strings holds a message in a given build, and the ternary below picks
  // that one: a 64-bit build searches arm for the qemu-arm command.
  const std::string arm = panelsim::plugin_architecture_problem(elf_stub("arm32.so", ELFCLASS32, EM_ARM));
  const std::string x86 = panelsim::plugin_architecture_problem(elf_stub("x86_64.so", ELFCLASS64, EM_X86_64));
  EXPECT_NE((kPanelBuild ? x86 : arm).find(kPanelBuild ? "build/native/bin/panelsim" : "qemu-arm build/armhf/bin/panelsim"),
            std::string::npos);
}

TEST(PluginArchitecture, TheLoaderRefusesItBeforeTheSystemLoaderSeesIt) {
  const auto path = kPanelBuild ? elf_stub("other.so", ELFCLASS64, EM_X86_64) : elf_stub("other.so", ELFCLASS32, EM_ARM);
  panelsim::PluginLoader loader;
  try {
    loader.load("other", path, "00000000000000000000000000000000");
    // Reached when load() returns normally. An exception other than PluginError is not caught
    // here, and GoogleTest reports it as a failure.
    FAIL() << "loaded a plug-in of the other build";
  } catch (const panelsim::PluginError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("macro 'other'"), std::string::npos) << what;
    EXPECT_NE(what.find("run it with"), std::string::npos) << what;
    // The system's dynamic loader words a class mismatch with "ELFCLASS"; its absence shows that
    // the message came from the earlier check.
    EXPECT_EQ(what.find("ELFCLASS"), std::string::npos) << what;
  }
}

TEST(PluginArchitecture, AFileThatIsNoElfIsLeftToTheLoader) {
  const auto path = std::filesystem::path(PANELSIM_TEST_SCRATCH) / "text.so";
  std::ofstream(path) << "not a plug-in\n";
  // No objection here does not mean that the file is a plug-in, just that the architecture check
  // has nothing to say about it.
  EXPECT_EQ(panelsim::plugin_architecture_problem(path), "");
}

}  // namespace
