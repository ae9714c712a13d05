#ifndef PANELSIM_PARTNERS_MODBUS_PEER_CHANGES_H
#define PANELSIM_PARTNERS_MODBUS_PEER_CHANGES_H

// The changes of a case's Modbus devices over the case's time (docs/scenarios.md, "Changes over
// time"), served by the case's scheduler with its triggers: a change at a session time lands at
// exactly that time, also while a macro waits in a "Delay"; a change after a write lands
// `after_ms` after the write. The slaves serve on threads of their own and record the writes they
// took; a write of a macro's happens inside a run, where no session time passes between its
// waits, so the writes that the scheduler finds after a run waited or returned happened at that
// instant. A write from outside (a step's) is found when the steps say so (notice_writes).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "panelsim/partners/modbus_peers.h"
#include "panelsim/scenario/scenario.h"
#include "panelsim/triggers/timed_events.h"

namespace panelsim::scenario {

class ModbusPeerChanges : public triggers::TimedEvents {
 public:
  // `peers` (the case's) and `slaves`, started, outlive this.
  ModbusPeerChanges(const std::vector<ModbusPeer>& peers, ModbusPeers& slaves);

  int64_t next_due() const override;
  void serve_due(int64_t now_ms) override;
  void after_run(int64_t now_ms) override { notice_writes(now_ms); }

  // The writes that the devices took since the last look happened at `now_ms`: the changes that
  // follow them fall due.
  void notice_writes(int64_t now_ms);
  // A step's change, at once.
  void set(const PeerSet& set);

 private:
  struct Due {
    const ModbusPeer* peer;
    const PeerChange* change;
  };
  // Values set end the failures of their addresses that a change set.
  void apply(const std::string& device, const std::vector<ModbusValues>& map, const std::vector<ModbusRule>& failures = {});

  const std::vector<ModbusPeer>& peers_;
  ModbusPeers& slaves_;
  std::multimap<int64_t, Due> due_;  // by time; at one time in the order they fell due
  std::vector<size_t> writes_seen_;  // per peer
};

}  // namespace panelsim::scenario

#endif
