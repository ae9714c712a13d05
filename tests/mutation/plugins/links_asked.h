// A header of test_mutation_links' own, beside its source: its code is mutated as the macro's.
#ifndef TEST_MUTATION_LINKS_ASKED_H
#define TEST_MUTATION_LINKS_ASKED_H

#include <stdint.h>

// A negative count asks for no links.
inline int16_t links_asked(int16_t arg) { return arg < 0 ? 0 : arg; }

// Not used by the plug-in: its mutants leave the plug-in's code as it is.
inline int16_t links_beyond(int16_t arg, int16_t most) { return arg > most ? arg - most : 0; }

#endif
