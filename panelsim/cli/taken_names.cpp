/*
 * Looks a name up by exact, case-sensitive comparison in a list compiled in from an include.
 */
#include "panelsim/cli/taken_names.h"

namespace panelsim {
namespace {

const char* const kTakenNames[] = {
#include "panelsim/taken_names.inc"
};

}  // namespace

bool is_taken_name(const std::string& name) {
  for (const char* taken : kTakenNames) {
    if (name == taken) return true;
  }
  return false;
}

}  // namespace panelsim
