/*
 * Hands the listener the writes recorded since the last call, moving each device's count on by the
 * number passed. Nothing here falls due by time, hence INT64_MAX.
 */
#include "panelsim/partners/modbus_write_watch.h"

#include <climits>

namespace panelsim::scenario {

int64_t ModbusWriteWatch::next_due() const { return INT64_MAX; }

void ModbusWriteWatch::after_run(int64_t now_ms) {
  for (size_t p = 0; p < peers_.size(); ++p) {
    const std::string& device = peers_[p].device;
    const std::vector<ModbusSlave::Write> writes = slaves_.slave(device).writes(seen_[p]);
    for (const ModbusSlave::Write& write : writes) listener_.device_written(device, write, now_ms);
    seen_[p] += writes.size();
  }
}

}  // namespace panelsim::scenario
