/*
 * Reduces an ELF object to a string that can be compared with that of another object.
 * object_code() checks the magic bytes and picks the 32-bit or 64-bit layout; loaded_sections()
 * then walks the section table and appends the sections that count, in table order.
 */
#include "panelsim/mutation/object_code.h"

#include <elf.h>

#include <cstring>
#include <stdexcept>

#include "panelsim/mutation/child_process.h"

namespace panelsim::mutation {
namespace {

// One body serves both ELF classes, whose headers have the same field names but different widths.
template <typename Header, typename Section>
std::string loaded_sections(const std::string& file, const std::filesystem::path& name) {
  auto fail = [&name] { throw std::runtime_error(name.string() + ": not an ELF object that can be read"); };
  if (file.size() < sizeof(Header)) fail();
  Header header;
  std::memcpy(&header, file.data(), sizeof header);
  // The section table has to lie within the file and the index of the name section within the
  // table; the last test also turns away a table of no sections.
  if (header.e_shoff == 0 || header.e_shentsize != sizeof(Section) ||
      header.e_shoff + uint64_t{header.e_shnum} * sizeof(Section) > file.size() || header.e_shstrndx >= header.e_shnum) {
    fail();
  }
  std::vector<Section> sections(header.e_shnum);
  std::memcpy(sections.data(), file.data() + header.e_shoff, sections.size() * sizeof(Section));
  const Section& names = sections[header.e_shstrndx];
  auto section_name = [&](const Section& s) -> std::string {
    const uint64_t at = uint64_t{names.sh_offset} + s.sh_name;
    if (at >= file.size()) fail();
    return std::string(file.c_str() + at);
  };
  auto contents = [&](const Section& s) {
    // A NOBITS section such as .bss takes no bytes in the file, so its size stands for its
    // contents: 64 bytes give "nobits:64".
    if (s.sh_type == SHT_NOBITS) return std::string("nobits:") + std::to_string(s.sh_size);
    if (uint64_t{s.sh_offset} + s.sh_size > file.size()) fail();
    return file.substr(s.sh_offset, s.sh_size);
  };
  std::string code;
  for (const Section& s : sections) {
    const bool loaded = (s.sh_flags & SHF_ALLOC) != 0;
    // For a relocation section, sh_info is the index of the section it applies to.
    const bool relocates_loaded = (s.sh_type == SHT_RELA || s.sh_type == SHT_REL) && s.sh_info < sections.size() &&
                                  (sections[s.sh_info].sh_flags & SHF_ALLOC) != 0;
    const bool symbols = s.sh_type == SHT_SYMTAB || s.sh_type == SHT_STRTAB;  // what the relocations name
    if (!loaded && !relocates_loaded && !symbols) continue;
    const std::string body = contents(s);
    // Name and length go before the bytes, so content moved from one section to the next can't
    // yield the same string.
    code += section_name(s) + '\0' + std::to_string(body.size()) + '\0' + body;
  }
  return code;
}

}  // namespace

std::string object_code(const std::filesystem::path& object) {
  const std::string file = read_file_text(object);
  if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
    throw std::runtime_error(object.string() + ": not an ELF object");
  }
  if (file[EI_CLASS] == ELFCLASS64) return loaded_sections<Elf64_Ehdr, Elf64_Shdr>(file, object);
  return loaded_sections<Elf32_Ehdr, Elf32_Shdr>(file, object);
}

}  // namespace panelsim::mutation
