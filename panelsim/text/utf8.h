#ifndef PANELSIM_TEXT_UTF8_H
#define PANELSIM_TEXT_UTF8_H

// Strict UTF-8, for the texts that macros and users hand over in any encoding: the trace, the
// messages and the JUnit file each show what is not UTF-8 in their own way.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace panelsim {

// The length (1 to 4) of the well-formed UTF-8 character at the start of `text`, with its code
// point in `*code` when given, or 0 when the bytes there are not one: an empty text, a stray or
// missing continuation byte, a sequence cut short, an overlong form, a surrogate or a value above
// U+10FFFF (the ranges of the Unicode standard's table of well-formed byte sequences).
size_t utf8_char(std::string_view text, uint32_t* code = nullptr);

}  // namespace panelsim

#endif
