#ifndef PANELSIM_PARTNERS_MODBUS_WRITE_WATCH_H
#define PANELSIM_PARTNERS_MODBUS_WRITE_WATCH_H

// Tells a listener of each write that a case's Modbus devices received, with the session time it
// happened at: served with the case's triggers, it looks at the slaves' writes each time a run
// has waited or returned (a run's writes happen at that instant: no session time passes inside a
// run between its waits) and after a step's writes.

#include <cstdint>
#include <string>
#include <vector>

#include "panelsim/modbus_slave/modbus_slave.h"
#include "panelsim/partners/modbus_peers.h"
#include "panelsim/scenario/scenario.h"
#include "panelsim/triggers/timed_events.h"

namespace panelsim::scenario {

class ModbusWriteListener {
 public:
  virtual void device_written(const std::string& device, const ModbusSlave::Write& write, int64_t at_ms) = 0;

 protected:
  ~ModbusWriteListener() = default;
};

class ModbusWriteWatch final : public triggers::TimedEvents {
 public:
  // `peers` (the case's), `slaves`, started, and `listener` outlive this.
  ModbusWriteWatch(const std::vector<ModbusPeer>& peers, ModbusPeers& slaves, ModbusWriteListener& listener)
      : peers_(peers), slaves_(slaves), listener_(listener), seen_(peers.size(), 0) {}

  int64_t next_due() const override;
  void serve_due(int64_t) override {}
  void after_run(int64_t now_ms) override;

 private:
  const std::vector<ModbusPeer>& peers_;
  ModbusPeers& slaves_;
  ModbusWriteListener& listener_;
  std::vector<size_t> seen_;  // per peer: the writes told of so far
};

}  // namespace panelsim::scenario

#endif
