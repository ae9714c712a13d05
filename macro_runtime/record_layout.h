#ifndef MACRO_RUNTIME_RECORD_LAYOUT_H
#define MACRO_RUNTIME_RECORD_LAYOUT_H

// How every HostCall record is laid out, and the checks of the panel's layout.
//
// On the panel (32-bit little-endian ARM) a record is a run of 4-byte words; each record header
// asserts its panel offsets. On 64-bit hosts:
//   - a word that carries an address is a pointer and widens to 8 bytes;
//   - a generic argument word (MacroWord: the words whose meaning the runtime's service defines)
//     is pointer-wide, so that an address fits in it;
//   - every other field (element index, byte count, type code, width, height, point count,
//     canvas handle, reserved words) stays 32-bit, and the compiler's natural alignment applies.
// A generic word that carries an integer means its low 32 bits read as a signed 32-bit value,
// as on the panel, whatever the build: the runtime never reads the widened bits.
// Records live in the caller's stack frame for one HostCall; the runtime keeps no pointer into
// a record nor into anything it points to.

#include <stddef.h>
#include <stdint.h>

#include "export.h"

MACRO_EXTERN_C_BEGIN

// A generic argument word: 32 bits on the panel, pointer-wide on 64-bit hosts.
typedef intptr_t MacroWord;

MACRO_EXTERN_C_END

// The words of a record of generic words are named once, beside the record, in the order of the
// wrapper's arguments:
//
//   #define MACRO_WORDS_<ID>(X) X(name, Kind, subject) ...
//
//   name     what the word carries
//   Kind     Value   an integer (its low 32 bits, signed)
//            Length  an integer: the size of the buffer named before it
//            Handle  an integer that the runtime handed out (a socket, a canvas)
//            Address the address of the caller's memory (a buffer, a place for an answer, a struct)
//            Text    the address of the caller's text, ending in a 0 byte (or unit)
//            Table   an address that the runtime handed out (a result table)
//   subject  how the runtime's console names the request by this word, "#" standing for it
//            ("socket #"), or 0
//
// <ID> is the command's ID of command_list.h; the record's size is the number of its words.
#define MACRO_ONE_WORD(name, kind, subject) +1
#define MACRO_WORD_COUNT(WORDS) (0 WORDS(MACRO_ONE_WORD))

// Asserts of the panel's layout: checked when the build's addresses are 32 bits wide, as on the
// panel; no-ops elsewhere, where the widening rule above applies.
#if UINTPTR_MAX == 0xFFFFFFFFu
#define MACRO_PANEL_SIZE(type, bytes) \
  MACRO_STATIC_ASSERT(sizeof(type) == (bytes), #type " has the panel's size")
#define MACRO_PANEL_OFFSET(type, field, at) \
  MACRO_STATIC_ASSERT(offsetof(type, field) == (at), #type "." #field " at the panel's offset")
#else
#define MACRO_PANEL_SIZE(type, bytes) MACRO_STATIC_ASSERT(1, "")
#define MACRO_PANEL_OFFSET(type, field, at) MACRO_STATIC_ASSERT(1, "")
#endif

#endif
