// Scaling shared by the project's macros: a raw reading of 0 to raw_full as 0 to 1000 (per mille),
// rounded down; readings above raw_full count as raw_full.
#ifndef OUTSIDE_COMMON_SCALING_H
#define OUTSIDE_COMMON_SCALING_H

#include <stdint.h>

static inline uint16_t per_mille(uint16_t raw, uint16_t raw_full) {
  if (raw >= raw_full) return 1000;
  return static_cast<uint16_t>(static_cast<uint32_t>(raw) * 1000u / raw_full);
}

#endif
