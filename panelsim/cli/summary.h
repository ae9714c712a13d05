#ifndef PANELSIM_SUMMARY_H
#define PANELSIM_SUMMARY_H

// The short report after "panelsim run": requests per command, frames written, canvases left
// unfreed, and the register elements whose values the runs changed.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "panelsim/core/register_bank.h"
#include "panelsim/session/simulator.h"

namespace panelsim {

struct RegisterChange {
  std::string area;
  uint32_t index = 0;
  uint32_t before = 0;  // element values in native order
  uint32_t after = 0;
};

// Element by element, over the pages that the runs wrote (each area's journal), in area and
// index order.
std::vector<RegisterChange> register_changes(const RegisterBank& registers);

struct RunReport {
  std::string macro;
  int runs = 0;
  int last_result = 0;
  std::vector<RegisterChange> changes;
};

// At most `shown_changes` register changes are listed one by one.
void print_summary(std::ostream& out, const Simulator& simulator, const RunReport& report,
                   size_t shown_changes = 40);

}  // namespace panelsim

#endif
