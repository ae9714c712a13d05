#ifndef PANELSIM_CLI_REGISTER_DUMP_H
#define PANELSIM_CLI_REGISTER_DUMP_H

// The registers after a run, for the user to look at: `--dump FILE` writes every element as
// JSON, `--show AREA:FIRST-LAST` prints a range on the console.

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "panelsim/cli/summary.h"
#include "panelsim/registers/register_bank.h"

namespace panelsim {

// A JSON array with one object per element of every area, in the order of the project file:
//   {"area":"LW","index":257,"value":121,"before":100}
// `value` is the element as an unsigned integer (the area's byte order undone); `before`, the
// value before the runs, is there only for elements that the runs changed (`changes`, from
// register_changes). Throws
// std::runtime_error when the file cannot be written.
void write_register_dump(const std::filesystem::path& file, const RegisterBank& registers,
                         const std::vector<RegisterChange>& changes);

struct RegisterRange {
  std::string area;
  uint32_t first = 0;
  uint32_t last = 0;  // inclusive
};

// "AREA:FIRST-LAST" or "AREA:INDEX", checked against the project's areas. Throws
// std::invalid_argument naming the mistake.
RegisterRange parse_register_range(const std::string& text, const RegisterBank& registers);

// "  LW[256]: 121 (0x79)", one line per element of the range.
void print_register_range(std::ostream& out, const RegisterBank& registers, const RegisterRange& range);

}  // namespace panelsim

#endif
