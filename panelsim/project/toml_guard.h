#ifndef PANELSIM_TOML_GUARD_H
#define PANELSIM_TOML_GUARD_H

// Checks on TOML text made before it is parsed, against what would exhaust the parser's stack:
// a dotted key or table header of tens of thousands of parts ("a.a.a..." or "[a.a.a...]").
// Nested arrays and inline tables the parser bounds itself. And how a syntax error is shown.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace panelsim {

struct TextPosition {
  size_t line = 1;    // from 1
  size_t column = 1;  // from 1, in bytes
};

// The start of the first run of more than `max_parts` names or numbers joined by dots (outside
// strings and comments), or nothing when every such run is shorter.
std::optional<TextPosition> find_long_dotted_run(std::string_view text, size_t max_parts);

// The first character that the TOML parser (toml++ 3.3) must not be handed, or nothing. toml++
// classifies a code point that is not ASCII, when it meets one where whitespace may stand, with
// a table that has holes: U+00A1-U+0499, U+2C5E-U+3057 and U+FB26-U+FEFE (but U+3000) reach
// its "unreachable" point, undefined behaviour. TOML itself allows characters other than ASCII
// only in strings and comments, so every one outside them is refused here (a byte-order mark
// that starts the text excepted), and inside a multi-line basic string ("""...""") so is one
// of those code points right after a backslash or as the first character that a line-ending
// backslash leaves (written \uXXXX instead it is read as it should be). `message` names the
// code point: "U+FCFF outside a string or comment ...".
struct MisreadCharacter {
  TextPosition at;
  std::string message;
};
std::optional<MisreadCharacter> find_misread_character(std::string_view text);

// Whether toml++ 3.3's whitespace test of `c` reaches its unreachable point (the holes above).
bool toml_misreads_code_point(char32_t c);

// Why TOML text must be refused before it is parsed: it holds more than `max_bytes` bytes (`at`
// is then empty), a dotted key or table header of more than `max_parts` parts (`at` is where
// the run starts), or a character that the parser misreads (find_misread_character). `what`
// names the text in the message: "the project file".
struct TextRefusal {
  std::optional<TextPosition> at;
  std::string message;
};
std::optional<TextRefusal> refusal_before_parsing(std::string_view text, const std::string& what,
                                                  size_t max_bytes, size_t max_parts);

// Reads TOML text of `what` ("project file") from `file`: at most `max_bytes` + 1 bytes, which is
// enough for refusal_before_parsing() to refuse a larger or endless file without reading all of
// it. `problem` says why nothing could be read ("FILE: cannot open the project file"); empty when
// `text` holds what was read.
struct TextRead {
  std::string text;
  std::string problem;
};
TextRead read_bounded_text(const std::filesystem::path& file, const std::string& what, size_t max_bytes);

// Opens `file` for reading only when it is a regular file (or a link to one): a FIFO, a device or
// a folder would block the reader or feed it without end. Returns the descriptor (close-on-exec,
// blocking), or -1 with `*problem` set: "FILE: is a folder, not a project file", "FILE: is not a
// regular file (a FIFO)", "FILE: cannot open the project file: REASON". `what` names the file.
int open_regular_file(const std::filesystem::path& file, const std::string& what, std::string* problem);

// The parser's description of a syntax error, which may quote the offending bytes: escaped and
// bounded like every echoed input.
std::string parse_error_text(std::string_view description);

}  // namespace panelsim

#endif
