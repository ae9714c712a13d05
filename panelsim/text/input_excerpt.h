#ifndef PANELSIM_INPUT_EXCERPT_H
#define PANELSIM_INPUT_EXCERPT_H

// What a message shows of text that a user or a file handed over: quoted, at most a few dozen
// characters, with control characters, backslashes, quotes and bytes that are not well-formed
// UTF-8 written as escapes, so that a message never carries terminal escape sequences, raw
// binary or a megabyte line.

#include <cstddef>
#include <string>
#include <string_view>

namespace panelsim {

constexpr size_t kExcerptCharacters = 60;

// "\"text\"", or "\"first 60 characters...\" (123456 bytes)" when the text is longer.
std::string input_excerpt(std::string_view text, size_t characters = kExcerptCharacters);

// The same for bytes of a wire protocol, where two bytes that happen to form a UTF-8 letter are
// still two bytes: every byte outside printable ASCII is an escape ("\x11\xC3\xA9\r\n").
std::string bytes_excerpt(std::string_view bytes, size_t characters = kExcerptCharacters);

// input_excerpt without the quotes, for text that is a message of its own (a parser's
// description); quotes and backslashes stay as they are.
std::string bounded_text(std::string_view text, size_t characters);

// True when `text` shows in a message as it is: no escapes needed and not cut. Names that pass
// may be echoed plainly in every later message.
bool shows_plainly(std::string_view text);

}  // namespace panelsim

#endif
