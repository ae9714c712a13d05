#ifndef PANELSIM_PARTNERS_MODBUS_PEERS_H
#define PANELSIM_PARTNERS_MODBUS_PEERS_H

// A case's scripted Modbus devices: a slave for each [[case.peer]] of kind "modbus", started
// before the session, with the case's copy of the project's device pointed at it (TCP: 127.0.0.1
// and the port the slave got; RTU: the terminal of the slave's pseudo-terminal), so that no fixed
// port or serial line is needed. After the session, the case's expectations of what the devices
// received (modbus_writes) and hold (modbus_map) are checked against them. A device of the
// project that no peer stands in for cannot be reached in a case, so that a case never talks to a
// real controller: TCP, a port of 127.0.0.1 that refuses connections; RTU, a path in the case's
// folder that does not exist.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "panelsim/project/project_file.h"
#include "panelsim/scenario/case_report.h"
#include "panelsim/modbus_slave/modbus_slave.h"
#include "panelsim/scenario/scenario.h"

namespace panelsim::scenario {

class ModbusPeers {
 public:
  explicit ModbusPeers(const std::vector<ModbusPeer>& peers);

  ModbusPeers(const ModbusPeers&) = delete;
  ModbusPeers& operator=(const ModbusPeers&) = delete;
  ~ModbusPeers();

  // Starts the slaves and redirects `project`'s devices to them, or to nothing (`folder`: the
  // case's). Throws std::runtime_error, with the peer's place, for a device that the project does
  // not have or a slave that cannot start.
  void start(Project* project, const std::filesystem::path& folder);
  void stop();

  // Appends a mismatch for each expectation of `expect` that the devices do not meet.
  void check(const Expect& expect, CaseReport* report) const;
  // A line a device for the case's summary: "modbus plc: 4 requests, 3 answers, 1 write".
  std::string summary() const;
  // Once started: the slave of the peer of `device` (one of the case's), for the changes over the
  // case's time (modbus_peer_changes.h).
  ModbusSlave& slave(const std::string& device) { return *const_cast<ModbusSlave*>(slave_of(device)); }

 private:
  const ModbusSlave* slave_of(const std::string& device) const;

  const std::vector<ModbusPeer>& peers_;
  std::vector<std::unique_ptr<ModbusSlave>> slaves_;  // one per peer, in the peers' order
  std::vector<int> refusing_;  // bound and not listening: connections to their ports are refused
};

}  // namespace panelsim::scenario

#endif
