#ifndef PANELSIM_PLUGINS_READ_ONLY_TEXT_H
#define PANELSIM_PLUGINS_READ_ONLY_TEXT_H

// Whether a text lies in the read-only data of a loaded program or plug-in: such a text cannot
// change while its object stays loaded (the simulator keeps plug-ins loaded for the session),
// so a cache keyed by its address need not compare the text again. Plug-ins pass their command
// names, macro IDs and variable names from there.

namespace panelsim {

// True when `address` lies in a loaded object's segment that is not writable. Costs a walk of
// the loaded objects: call it when filling a cache, not on every request.
bool lies_in_read_only_data(const void* address);

}  // namespace panelsim

#endif
