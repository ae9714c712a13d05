/*
 * Compares the word size and machine in a plug-in's ELF header with those this build was compiled
 * for, and words the refusal. An empty string means no objection, from the check of one file up to
 * the walk over a project's macros, which stops at the first objection. The wording helpers at the
 * end give that walk and the plug-in loader the same message for the same failure.
 */
#include "panelsim/plugins/plugin_architecture.h"

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>

#include "panelsim/text/shown_path.h"

namespace panelsim {
namespace {

#if defined(__arm__)
constexpr uint16_t kThisMachine = EM_ARM;
#elif defined(__x86_64__)
constexpr uint16_t kThisMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kThisMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t kThisMachine = EM_386;
#else
constexpr uint16_t kThisMachine = EM_NONE;  // no check of the machine
#endif
// The pointer size tells the two x86 or ARM word sizes apart without a further list of platforms.
constexpr unsigned char kThisClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

std::string machine_name(uint16_t machine, unsigned char word_class) {
  const char* bits = word_class == ELFCLASS64 ? "64-bit" : "32-bit";
  switch (machine) {
    case EM_ARM: return std::string(bits) + " ARM";
    case EM_X86_64: return std::string(bits) + " x86-64";
    case EM_AARCH64: return std::string(bits) + " AArch64";
    case EM_386: return std::string(bits) + " x86";
    // A machine without a name here is shown by its number, so 243 in a 64-bit file reads "64-bit
    // machine 243".
    default: return std::string(bits) + " machine " + std::to_string(machine);
  }
}

#ifndef PANELSIM_ARMHF_COMMAND
#error "the message names the commands that run each build's plug-ins (cmake/InstallLayout.cmake)"
#endif

// The command that runs plug-ins of that machine, as the user starts it.
std::string build_to_use(uint16_t machine) {
  // Joined by the compiler to the text after it, so the macro has to be a string literal.
  if (machine == EM_ARM) return PANELSIM_ARMHF_COMMAND ", the armhf panelsim under qemu-arm";
  if (machine == EM_X86_64) return PANELSIM_NATIVE_COMMAND ", the native panelsim";
  return "a panelsim built for that machine";
}

}  // namespace

std::string served_record_layout() {
  return std::string(sizeof(void*) == 4 ? "32-bit panel layout" : "64-bit host layout") + ", " +
         machine_name(kThisMachine, kThisClass);
}

std::string plugin_architecture_problem(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  // EI_NIDENT is 16, so this holds 20 bytes: the identification, e_type at offset 16 and e_machine
  // at 18.
  unsigned char ident[EI_NIDENT + 4] = {};
  // A file that cannot be opened or is shorter than 20 bytes raises no objection here; the loader
  // goes on to dlopen, which reports it.
  if (!file.read(reinterpret_cast<char*>(ident), sizeof ident)) return "";
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0) return "";
  const unsigned char word_class = ident[EI_CLASS];
  // e_type (2 bytes) then e_machine (2 bytes) follow the identification, in the file's byte
  // order; every machine here is little-endian.
  if (ident[EI_DATA] != ELFDATA2LSB) return "it is a big-endian ELF file, which no panelsim build runs";
  // The low byte comes first: 0x28 0x00 gives 40, which is EM_ARM, and 0x3E 0x00 gives 62, which
  // is EM_X86_64.
  const auto machine = static_cast<uint16_t>(ident[EI_NIDENT + 2] | (ident[EI_NIDENT + 3] << 8));
  const bool same_machine = kThisMachine == EM_NONE || machine == kThisMachine;
  // The machine alone does not decide: an x32 object carries EM_X86_64 too, but with the 32-bit
  // class.
  if (word_class == kThisClass && same_machine) return "";
  return "it is a " + machine_name(machine, word_class) + " plug-in, and this panelsim serves the " +
         served_record_layout() + ": run it with " + build_to_use(machine);
}

}  // namespace panelsim

namespace panelsim {

std::string plugin_place(const std::string& macro, const std::filesystem::path& path) {
  return "macro '" + macro + "' (" + shown_path(path) + ")";
}

std::string plugin_load_failure(const std::string& macro, const std::filesystem::path& path, const std::string& why) {
  return plugin_place(macro, path) + ": cannot load the plug-in: " + why;
}

std::string project_plugins_problem(const Project& project, const std::filesystem::path& plugin_dir) {
  for (const MacroConfig& config : project.macros) {
    // An absolute config.plugin replaces the folder, as the path operator / defines it.
    const std::filesystem::path path = (plugin_dir.empty() ? project.plugin_dir : plugin_dir) / config.plugin;
    if (const std::string problem = plugin_architecture_problem(path); !problem.empty()) {
      return plugin_load_failure(config.name, path, problem);
    }
  }
  return "";
}

}  // namespace panelsim
