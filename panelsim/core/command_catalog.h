#ifndef PANELSIM_COMMAND_CATALOG_H
#define PANELSIM_COMMAND_CATALOG_H

// The 33 command names that a plug-in may send, each with a small fixed index so that the
// dispatcher counts and finds handlers without building strings.

namespace panelsim {

constexpr int kCommandCount = 33;

// The name of command `index` (0 to kCommandCount - 1).
const char* command_name(int index);
// The index of `name`, matched exactly, case included; -1 for a name that is no command.
int command_index(const char* name);

// Whether two NUL-terminated texts are equal; inline, since the dispatcher compares short
// names on every request and a library call costs more than the comparison.
inline bool same_text(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

}  // namespace panelsim

#endif
