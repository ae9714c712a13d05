#ifndef MACROS_COMMON_CHAIN_GEOMETRY_H
#define MACROS_COMMON_CHAIN_GEOMETRY_H

// The arithmetic of the linkage plots, shared by chainplot1 and chainplot2. Every step is fixed
// to the bit so that the panel (armhf) and a PC (x86_64) compute the same joints:
//   - table sums wrap modulo 2^32, coordinates modulo 2^16;
//   - degrees to radians: float(angle) widened to double, times 3.1415, divided by 180.0, the
//     result rounded to float and widened again before the libm cos and sin see it;
//   - displacements are truncated toward zero.
//
// A scale divisor of 0 scales every length to 0, so the chain collapses onto its origin. A
// divisor reads as 0 when its register is unset or the read failed; an empty chain shows that
// plainly, where dividing would stop the runtime (SIGFPE on the panel) and a stand-in divisor
// of 1 would blow the lengths up to the full coordinate range.

#include <float.h>
#include <math.h>
#include <stdint.h>

// Float and double operations must round at their own precision (no x87 excess precision).
static_assert(FLT_EVAL_METHOD == 0, "the chain arithmetic needs float and double rounding");

namespace chain {

// A degree count as the chain macros feed it to cos and sin.
inline double radians(int32_t degrees) {
  const double scaled = static_cast<double>(static_cast<float>(degrees)) * 3.1415 / 180.0;
  return static_cast<double>(static_cast<float>(scaled));
}

// Table length units to pixels; 0 when the divisor is 0.
inline uint32_t scaled_length(uint32_t length, uint16_t divisor) {
  return divisor == 0 ? 0u : length / divisor;
}

// Truncates toward zero; `value` lies within -2^31 to 2^31. A product of exactly 2^31 (a scaled length just under 2^31 taken as
// float, at angle 0) wraps to -2^31 as it would modulo 2^32, so both targets agree instead of
// the PC wrapping and the panel saturating.
inline int32_t truncate_to_int32(double value) {
  if (value > -2147483648.0 && value < 2147483648.0) return static_cast<int32_t>(value);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(value)));
}

// Truncates toward zero to an unsigned value; a negative product gives 0.
inline uint32_t truncate_to_uint32(double value) {
  return value > 0.0 ? static_cast<uint32_t>(value) : 0u;
}

}  // namespace chain

#endif
