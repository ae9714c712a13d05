#include "panelsim/modbus/device_back_off.h"

#include <algorithm>

namespace panelsim {
namespace {

constexpr uint32_t kLongestBackOff = 10;  // times the device's timeout_ms

}  // namespace

std::chrono::milliseconds device_back_off(const ModbusDevice& device, uint32_t failures) {
  // A try of a device that is gone waits up to timeout_ms (to connect, or for the answer): tries
  // at least that far apart leave the session most of its time, ten times that far nearly all.
  const int64_t timeout = device.timeout_ms;
  int64_t wait = timeout;
  for (uint32_t i = 1; i < failures && wait < kLongestBackOff * timeout; ++i) wait *= 2;
  wait = std::min<int64_t>(wait, kLongestBackOff * timeout);
  return std::chrono::milliseconds(std::max<int64_t>(wait, device.poll_ms));
}

}  // namespace panelsim
