/*
 * Defines the one counter that note_watch_change() raises for the whole process.
 */
#include "panelsim/dispatch/watch_changes.h"

namespace panelsim::watch_state {

uint64_t changes = 0;

}  // namespace panelsim::watch_state
