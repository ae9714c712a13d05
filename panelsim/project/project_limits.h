#ifndef PANELSIM_PROJECT_LIMITS_H
#define PANELSIM_PROJECT_LIMITS_H

// How much a project file may ask for. A hand-written project is a few kilobytes with keys of
// two or three parts; the bounds keep a malformed or hostile file from exhausting the stack or
// the memory of the machine that runs the simulator (docs/panelsim.md, "Limits").

#include <cstddef>
#include <cstdint>

namespace panelsim {

constexpr size_t kMaxProjectFileBytes = size_t{1} << 20;  // 1 MiB of TOML text
constexpr size_t kMaxKeyParts = 64;                       // parts of a dotted key or table header
constexpr int64_t kMaxAreaBytes = int64_t{256} << 20;     // one register area
constexpr int64_t kMaxRegisterBytes = int64_t{512} << 20; // all register areas together

}  // namespace panelsim

#endif
