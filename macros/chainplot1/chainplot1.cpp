// chainplot1: draws a chain of up to 32 links in green and stores its joints in "5" and "6".
// The first link is tilted by angle entry 0, held to 0 to 255 pixels per axis and reported in
// "8" (x at index 1, y at index 3); link i (2 to n) has length L(i - 1) and the angle
// A(1) + ... + A(i - 1).
//
// Choices: when every "1" entry is zero the chain has one link (the first link is always
// computed, and "8" reports it); a scale divisor of 0 scales every length to 0, so the chain
// collapses onto its origin and "8" receives 0 and 0. The run makes its usual requests either
// way. See macros/common/chain_geometry.h for the arithmetic.
#include <math.h>

#include "macro_runtime/macro_api.h"
#include "macros/common/chain_links.h"

namespace {

constexpr uint32_t kFirstLinkMask = 0xFF;  // the first link keeps only the low 8 bits

// Joint 1 from joint 0; y grows with the sine. Reports the displacement in "8".
void add_first_link(chain::Joints& joints, uint16_t divisor, HostCall host) {
  const double r = chain::radians(static_cast<int32_t>(chain::read_angle(0, host)));
  const uint32_t length = chain::scaled_length(chain::read_length(0, host), divisor) &
                          kFirstLinkMask;
  const uint32_t dx = chain::truncate_to_uint32(cos(r) * length);
  const uint32_t dy = chain::truncate_to_uint32(sin(r) * length);
  joints.x[1] = static_cast<uint16_t>(joints.x[0] + dx);
  joints.y[1] = static_cast<uint16_t>(joints.y[0] + dy);
  _SetDWord(macroID, chain::kScaleVar, 1, static_cast<int32_t>(dx), host);
  _SetDWord(macroID, chain::kScaleVar, 3, static_cast<int32_t>(dy), host);
}

}  // namespace

extern "C" int _macro_main(HostCall host) {
  return chain::run(add_first_link, /*first_angle_entry=*/1, host);
}
