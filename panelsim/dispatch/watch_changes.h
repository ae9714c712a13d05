#ifndef PANELSIM_DISPATCH_WATCH_CHANGES_H
#define PANELSIM_DISPATCH_WATCH_CHANGES_H

// Counts the moments at which something may have started to watch requests: a trace got an
// output, a fault rule was added, an observer joined. A dispatcher that found nothing watching
// serves requests on its quick path until the count moves, then looks again; so it reads one
// word per request instead of asking every watcher.

#include <cstdint>

namespace panelsim {

namespace watch_state {
// Hidden: every request reads it, directly rather than through the GOT.
[[gnu::visibility("hidden")]] extern uint64_t changes;
}  // namespace watch_state

inline uint64_t watch_changes() { return watch_state::changes; }
inline void note_watch_change() { ++watch_state::changes; }

}  // namespace panelsim

#endif
