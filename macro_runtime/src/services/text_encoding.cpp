// Text-encoding wrappers: the runtime measures and converts; the text never enters a record.
#include "macro_runtime/commands.h"
#include "macro_runtime/host_services.h"
#include "src/request.h"

using macro_runtime::Command;
using macro_runtime::send_words;

extern "C" {

int _Utf16Strlen(MacroWord a1, HostCall host) {
  return send_words<Command::UTF16_STRLEN>(host, a1);
}

int _Utf8Str2Utf16Str(MacroWord a1, MacroWord a2, HostCall host) {
  // Word 0 is a1 and word 1 is a2. Both have the same type, so swapping them would still compile
  // and only the runtime would notice.
  return send_words<Command::UTF8_TO_UTF16>(host, a1, a2);
}

int _Utf16Str2Utf8Str(MacroWord a1, MacroWord a2, HostCall host) {
  return send_words<Command::UTF16_TO_UTF8>(host, a1, a2);
}

int _Utf16Str2GbStr(MacroWord a1, MacroWord a2, HostCall host) {
  // Differs from _Utf16Str2Utf8Str only in the command, which alone selects the target encoding.
  return send_words<Command::UTF16_TO_GB>(host, a1, a2);
}

int _GbStr2Utf16Str(MacroWord a1, MacroWord a2, HostCall host) {
  return send_words<Command::GB_TO_UTF16>(host, a1, a2);
}

}
