// chainplot2: draws a chain of up to 32 links in green and stores its joints in "5" and "6".
// The first link is horizontal, L(0) pixels long modulo 2^16; link i (2 to n) has length
// L(i - 1) and the angle A(0) + ... + A(i - 2). Nothing is written to "8".
//
// Choices: when every "1" entry is zero the chain has one link (the first link is always
// computed); a scale divisor of 0 scales every length to 0, so the chain collapses onto its
// origin. The run makes its usual requests either way. See macros/common/chain_geometry.h for
// the arithmetic.
#include "macro_runtime/macro_api.h"
#include "macros/common/chain_links.h"

namespace {

// Joint 1 from joint 0: x moves by the low 16 bits of the scaled length, y stays.
void add_first_link(chain::Joints& joints, uint16_t divisor, HostCall host) {
  const uint32_t length = chain::scaled_length(chain::read_length(0, host), divisor);
  joints.x[1] = static_cast<uint16_t>(joints.x[0] + length);
  joints.y[1] = joints.y[0];
}

}  // namespace

extern "C" int _macro_main(HostCall host) {
  return chain::run(add_first_link, /*first_angle_entry=*/0, host);
}
