/*
 * Writes one JSON object per finished command, each on its own line. begin() stacks an open line
 * and end() prints and pops the innermost, so a nested command appears before the one around it;
 * without an output stream both do nothing.
 */
#include "trace.h"

#include <cstdio>

namespace panelsim {

void Trace::begin(const char* macro, const char* command, int depth) {
  if (out_ == nullptr) return;
  Line line;
  line.macro = macro;
  line.command = command;
  line.depth = depth;
  open_.push_back(std::move(line));
}

void Trace::end(int result, int32_t error_word) {
  if (out_ == nullptr || open_.empty()) return;
  const Line& line = open_.back();
  std::string text = "{\"macro\":" + quote(line.macro) + ",\"command\":" + quote(line.command) +
                     ",\"depth\":" + std::to_string(line.depth);
  // Just the key is quoted here: a field's value must already be JSON text.
  for (const auto& [key, value] : line.fields) text += "," + quote(key) + ":" + value;
  text += ",\"result\":" + std::to_string(result) + ",\"error\":" + std::to_string(error_word) + "}\n";
  *out_ << text;
  out_->flush();
  // Popped last, since `line` refers into open_.
  open_.pop_back();
}

std::string Trace::quote(const std::string& text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace panelsim
