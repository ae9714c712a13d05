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

// Why TOML text must be refused before it is parsed: it holds more than `max_bytes` bytes (`at`
// is then empty), or a dotted key or table header of more than `max_parts` parts (`at` is where
// the run starts). `what` names the text in the message: "the project file".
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
