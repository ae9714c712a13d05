#include "panelsim/scenario/hex_pattern.h"

#include "panelsim/core/hex_text.h"

namespace panelsim::scenario {
namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Printable ASCII is quoted; a tab or a part of a UTF-8 character is given in hex, to keep the
// message readable.
std::string shown(char c) {
  if (c >= 0x20 && c < 0x7f) return std::string("'") + c + "'";
  return "byte " + to_hex(std::string_view(&c, 1));
}

// Returns false so that a caller can report and leave in one statement; with a null `error` the
// message is dropped.
bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// One byte at text[i] and text[i + 1] (i is the first character of the byte).
bool read_byte(std::string_view text, size_t i, int16_t* out, std::string* error) {
  const std::string where = " at character " + std::to_string(i + 1);
  if (i + 1 >= text.size()) {
    return fail(error, "odd number of hex digits: the byte" + where + " has one digit");
  }
  const char a = text[i];
  const char b = text[i + 1];
  if (a == '?' || b == '?') {
    if (a == '?' && b == '?') {
      *out = kAnyByte;
      return true;
    }
    return fail(error, "the byte" + where + " mixes a hex digit with '?': write ?? for any byte");
  }
  // The parser skips spaces between bytes, so only the second character can be one: "a b" is
  // refused at character 1 with this clearer message.
  if (b == ' ') return fail(error, "the byte" + where + " has one digit: write two digits a byte");
  const int high = digit_value(a);
  const int low = digit_value(b);
  if (high < 0) return fail(error, shown(a) + where + " is no hex digit");
  if (low < 0) return fail(error, shown(b) + " at character " + std::to_string(i + 2) + " is no hex digit");
  *out = static_cast<int16_t>(high * 16 + low);
  return true;
}

}  // namespace

std::optional<HexPattern> parse_hex_pattern(std::string_view text, std::string* error) {
  HexPattern p;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    int16_t byte = 0;
    if (!read_byte(text, i, &byte, error)) return std::nullopt;
    p.bytes.push_back(byte);
    // Spaces between bytes are optional: "02ff" and "02 ff" give the same two. Empty text gives an
    // empty pattern, not an error.
    i += 2;
  }
  return p;
}

bool matches_at(const HexPattern& p, std::string_view bytes, size_t at) {
  // `at` is checked first because the unsigned subtraction would wrap round for a position past
  // the end.
  if (at > bytes.size() || bytes.size() - at < p.bytes.size()) return false;
  for (size_t k = 0; k < p.bytes.size(); ++k) {
    // Where char is signed, 0xff would be -1 and never equal the pattern's 255, hence the cast.
    if (p.bytes[k] != kAnyByte && p.bytes[k] != static_cast<unsigned char>(bytes[at + k])) return false;
  }
  return true;
}

std::optional<size_t> find(const HexPattern& p, std::string_view bytes) {
  if (p.bytes.size() > bytes.size()) return std::nullopt;
  // A pattern of 3 in 5 bytes is tried at 0, 1 and 2. An empty pattern is found at 0, even in no
  // bytes.
  for (size_t at = 0; at + p.bytes.size() <= bytes.size(); ++at) {
    if (matches_at(p, bytes, at)) return at;
  }
  return std::nullopt;
}

bool is_exact(const HexPattern& p) {
  for (const int16_t b : p.bytes) {
    if (b == kAnyByte) return false;
  }
  return true;
}

std::string exact_bytes(const HexPattern& p) {
  std::string out;
  out.reserve(p.bytes.size());
  for (const int16_t b : p.bytes) out += static_cast<char>(b == kAnyByte ? 0 : b);
  return out;
}

std::string to_hex(std::string_view bytes, size_t max_bytes) { return hex_text(bytes, max_bytes); }

std::string to_hex(const HexPattern& p) {
  std::string out;
  for (const int16_t b : p.bytes) {
    if (!out.empty()) out += ' ';
    if (b == kAnyByte) {
      out += "??";
    } else {
      const char c = static_cast<char>(b);
      out += to_hex(std::string_view(&c, 1));
    }
  }
  return out;
}

}  // namespace panelsim::scenario
