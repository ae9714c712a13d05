#ifndef PANELSIM_SERVICES_DEBUG_OUTPUT_H
#define PANELSIM_SERVICES_DEBUG_OUTPUT_H

// "Debug": word 1 is the address of a NUL-terminated text (0 for none), words 2 and 3 are two
// integers shown after it. One console line per request,
//   debug <macro>: <text> <word 2> <word 3>
// and the same text in the trace. The text is shown as it is, never used as a format: "%s%n"
// comes out as those four characters. Control characters are shown as \n, \t or \xNN so that
// one request stays one line; text beyond kMaxDebugText bytes is cut and marked. Answers 0.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "panelsim/dispatch/service.h"

namespace panelsim {

constexpr size_t kMaxDebugText = 1024;

// The shown form of `length` bytes of macro text (see above).
std::string printable_debug_text(const char* text, size_t length);

class DebugOutputService : public Service {
 public:
  explicit DebugOutputService(const ServiceContext& context);

  void register_commands(CommandTable& table) override;
  void on_shutdown(std::ostream& report) override;

 private:
  int debug(const Request& request);
  std::string macro_name(const char* macro_id) const;

  const ServiceContext& context_;
  std::map<std::string, std::string> names_;  // macro ID -> name under [macros]
  uint64_t lines_ = 0;
};

}  // namespace panelsim

#endif
