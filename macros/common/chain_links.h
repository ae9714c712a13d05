#ifndef MACROS_COMMON_CHAIN_LINKS_H
#define MACROS_COMMON_CHAIN_LINKS_H

// The steps that chainplot1 and chainplot2 share: reading the tables, finding the link count,
// computing links 2 to n, filling the tail, drawing the chain and storing the joints.
//
// Variables (indices in 16-bit elements, table entry k at index 2k):
//   "8"[0] scale divisor   "7"[0], "7"[1] origin x, y
//   "1", "2" length parts  "3", "4" angle parts (degrees)
//   "5", "6" stored joints x, y: joints 0 to 33, then one zero word (70 bytes each)
//
// When every "1" entry is zero the link count is 1: the first link is always computed (and
// chainplot1 reports it in "8"), so the stored joints, the drawing and "8" keep agreeing.

#include "macro_runtime/macro_api.h"
#include "macros/common/chain_geometry.h"
#include "macros/common/path_canvas.h"

namespace chain {

// pathview, which both chain macros start first.
constexpr const char kPathViewId[] = "9e2c6a1f5b8d413781b8c6f2d8a7354a";

constexpr const char kScaleVar[] = "8";
constexpr const char kOriginVar[] = "7";
constexpr const char kLengthOneVar[] = "1";
constexpr const char kLengthTwoVar[] = "2";
constexpr const char kAngleOneVar[] = "3";
constexpr const char kAngleTwoVar[] = "4";
constexpr const char kJointsXVar[] = "5";
constexpr const char kJointsYVar[] = "6";

constexpr uint16_t kMaxLinks = 32;
constexpr int kJointCapacity = 100;
constexpr uint16_t kLastFilledJoint = 33;
constexpr uint32_t kStoredBytes = 35 * sizeof(uint16_t);

// Joint j is the end of link j; joint 0 is the origin. Coordinates wrap modulo 2^16.
struct Joints {
  uint16_t x[kJointCapacity];
  uint16_t y[kJointCapacity];
};

// L(k) = "1"[2k] + "2"[2k], modulo 2^32; "1" is read first.
inline uint32_t read_length(uint16_t entry, HostCall host) {
  const uint32_t one = _GetDWord(macroID, kLengthOneVar, 2 * entry, host);
  const uint32_t two = _GetDWord(macroID, kLengthTwoVar, 2 * entry, host);
  return one + two;
}

// A(k) = "3"[2k] + "4"[2k], modulo 2^32; "3" is read first.
inline uint32_t read_angle(uint16_t entry, HostCall host) {
  const uint32_t one = _GetDWord(macroID, kAngleOneVar, 2 * entry, host);
  const uint32_t two = _GetDWord(macroID, kAngleTwoVar, 2 * entry, host);
  return one + two;
}

inline void read_origin(Joints& joints, HostCall host) {
  joints.x[0] = _GetWord(macroID, kOriginVar, 0, host);
  joints.y[0] = _GetWord(macroID, kOriginVar, 1, host);
}

// The highest k (1 to 32) whose "1" entry k - 1 is non-zero; every entry is read, gaps included.
inline uint16_t find_link_count(HostCall host) {
  uint16_t count = 1;
  for (uint16_t k = 1; k <= kMaxLinks; ++k) {
    if (_GetDWord(macroID, kLengthOneVar, 2 * (k - 1), host) != 0) count = k;
  }
  return count;
}

// Links 2 to n. Link i takes the angle sum of entries first_angle_entry to
// first_angle_entry + i - 2, rebuilt from the tables for every link, and the length L(i - 1)
// taken as a signed value; y shrinks with the sine.
inline void add_later_links(Joints& joints, uint16_t link_count, uint16_t divisor,
                            uint16_t first_angle_entry, HostCall host) {
  for (uint16_t i = 2; i < link_count + 1; ++i) {
    uint32_t angle_sum = 0;
    for (uint16_t j = 1; j <= i - 1; ++j) angle_sum += read_angle(first_angle_entry + j - 1, host);
    const double r = radians(static_cast<int32_t>(angle_sum));
    const uint32_t scaled = scaled_length(read_length(i - 1, host), divisor);
    const double length = static_cast<double>(static_cast<float>(static_cast<int32_t>(scaled)));
    const int32_t dx = truncate_to_int32(cos(r) * length);
    const int32_t dy = truncate_to_int32(sin(r) * length);
    joints.x[i] = static_cast<uint16_t>(joints.x[i - 1] + static_cast<uint32_t>(dx));
    joints.y[i] = static_cast<uint16_t>(joints.y[i - 1] - static_cast<uint32_t>(dy));
  }
}

// Joints n + 1 to 33 repeat joint n; entry 34 stays 0.
inline void fill_tail(Joints& joints, uint16_t link_count) {
  for (uint16_t i = link_count + 1; i <= kLastFilledJoint; ++i) {
    joints.x[i] = joints.x[link_count];
    joints.y[i] = joints.y[link_count];
  }
}

// Draws joints 0 to 31 in green, then stores 35 words per axis in native order.
inline void draw_and_store(const Joints& joints, HostCall host) {
  path_canvas::show(joints.x, joints.y, 0, 255, 0, host);
  _SetMem(joints.x, macroID, kJointsXVar, 0, kStoredBytes, host);
  _SetMem(joints.y, macroID, kJointsYVar, 0, kStoredBytes, host);
}

// One run of a chain macro: start pathview, read the divisor and the origin, compute the first
// link with `add_first_link` (the one step in which the two macros differ, besides the first
// angle entry of the later links), then the later links, the tail, the drawing and the stores.
using FirstLink = void (*)(Joints& joints, uint16_t divisor, HostCall host);

inline int run(FirstLink add_first_link, uint16_t first_angle_entry, HostCall host) {
  _CallMacro(kPathViewId, host);
  const uint16_t divisor = _GetWord(macroID, kScaleVar, 0, host);
  Joints joints = {};
  read_origin(joints, host);
  add_first_link(joints, divisor, host);
  const uint16_t link_count = find_link_count(host);
  add_later_links(joints, link_count, divisor, first_angle_entry, host);
  fill_tail(joints, link_count);
  draw_and_store(joints, host);
  return 0;
}

}  // namespace chain

#endif
