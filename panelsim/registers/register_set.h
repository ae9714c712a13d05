#ifndef PANELSIM_REGISTER_SET_H
#define PANELSIM_REGISTER_SET_H

// The grammar in which users write register values on the command line (--set) and in scenario
// files: "AREA:INDEX=VALUE[,VALUE...]", consecutive elements from INDEX; values as
// parse_register_value reads them ("12", "-3", "0x1F", "1.5").

#include <cstdint>
#include <string>
#include <vector>

#include "panelsim/registers/register_bank.h"
#include "panelsim/registers/register_values.h"

namespace panelsim {

struct RegisterSet {
  std::string area;
  uint32_t index = 0;
  std::vector<RegisterValue> values;
};

// Returns an empty string, or what is wrong with `text`.
std::string parse_register_set(const std::string& text, RegisterSet* out);

// Stores the values into `registers`; returns an empty string, or why they do not fit (no such
// area, past its end, a float on elements that are not 4 bytes).
std::string apply_register_set(RegisterBank& registers, const RegisterSet& set);

}  // namespace panelsim

#endif
