/*
 * Turns one debug request into a console line, a call to the listener when there is one, and two
 * trace annotations. Macro names are read from the project once, in the constructor, and looked up
 * for each request. The requests served are counted for the line that shutdown adds to the report.
 */
#include "panelsim/services/debug_output.h"

#include <cstdio>
#include <cstring>
#include <ostream>

#include "panelsim/services/io_words.h"
#include "panelsim/dispatch/record_words.h"
#include "macro_runtime/commands.h"
#include "panelsim/dispatch/trace.h"
#include "macro_runtime/service_records.h"

namespace panelsim {

// Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable. The backslash is doubled to
// keep a real newline, shown as \n, distinct from a typed backslash and n, shown as \\n.
std::string printable_debug_text(const char* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    // With a signed char, bytes from 0x80 up would be negative and be escaped as control
    // characters.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      // Escape sequences would drive the user's terminal; show them instead.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

DebugOutputService::DebugOutputService(const ServiceContext& context) : context_(context) {
  // Lines name the macro as the project does; an ID the project does not bind is shown as is.
  if (const toml::table* macros = context.project["macros"].as_table()) {
    for (const auto& [name, node] : *macros) {
      const toml::table* macro = node.as_table();
      const auto id = macro == nullptr ? std::nullopt : (*macro)["id"].value<std::string>();
      // When two macros share an ID, the one visited last gives the name.
      if (id) names_[*id] = std::string(name.str());
    }
  }
}

void DebugOutputService::register_commands(CommandTable& table) {
  table.add<kDebug, &DebugOutputService::debug>(this);
}

void DebugOutputService::on_shutdown(std::ostream& report) {
  if (lines_ > 0) report << "debug: " << lines_ << " lines\n";
}

std::string DebugOutputService::macro_name(const char* macro_id) const {
  if (macro_id == nullptr) return "?";
  const auto it = names_.find(macro_id);
  return it == names_.end() ? std::string(macro_id) : it->second;
}

int DebugOutputService::debug(const Request& request) {
  const auto& words = static_cast<const DebugParam*>(request.params)->arg;
  const char* text = record_words::address<const char>(words[0]);
  std::string shown;
  if (text != nullptr) {
    // Looks one byte past the limit to tell a text of exactly 1024 bytes, shown whole, from a
    // longer one, which gives 1025 and is cut. The limit counts bytes before escaping, so 1024
    // newlines come out as 2048 characters.
    const size_t length = ::strnlen(text, kMaxDebugText + 1);
    shown = printable_debug_text(text, length > kMaxDebugText ? kMaxDebugText : length);
    if (length > kMaxDebugText) shown += "...[cut]";
  }
  const int32_t first = record_words::integer(words[1]);
  const int32_t second = record_words::integer(words[2]);
  const std::string values = std::to_string(first) + " " + std::to_string(second);
  // Plain stream output: the text is data, never a format.
  const std::string macro = macro_name(request.macro_id);
  const std::string line = (shown.empty() ? "" : shown + " ") + values;
  context_.console << "debug " << macro << ": " << line << "\n";
  context_.console.flush();
  if (context_.listener != nullptr) context_.listener->on_debug_line(macro, line);
  context_.trace.annotate("debug", shown);
  context_.trace.annotate_json("values",
                               "[" + std::to_string(first) + "," + std::to_string(second) + "]");
  ++lines_;
  return 0;
}

}  // namespace panelsim
