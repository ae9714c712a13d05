#ifndef PANELSIM_SERVICES_VIRTUAL_CLOCK_H
#define PANELSIM_SERVICES_VIRTUAL_CLOCK_H

// The process's virtual clock: the milliseconds that "Delay" skipped under virtual time, and
// where it stood when the macro last sent bytes on a port or socket. A case's scripted peers,
// on threads of their own, time their answers by it (scenario/peers.h): an answer due 600 ms
// after a request is due once the macro's delays have skipped 600 ms since it sent the request,
// however late the peer's thread saw the request. Readable and writable from any thread.

#include <cstdint>

namespace panelsim::virtual_clock {

// "Delay" skipped `ms` under virtual time.
void advance(int64_t ms);
// The milliseconds skipped so far in this process (only differences mean anything).
int64_t now_ms();
// Marks that the macro is about to send bytes; called before the bytes go out, so that whoever
// reads them finds the mark set.
void mark_send();
// The clock when the macro last began to send bytes.
int64_t at_last_send_ms();

}  // namespace panelsim::virtual_clock

#endif
