/*
 * Stands slaves in for a project's Modbus devices and later compares what they received and hold
 * with the case's expectations. start first gives each peer a running slave and rewrites the
 * project's device to point at it, then makes the devices without a peer unreachable. stop ends
 * the slaves but keeps the objects, so that check and summary can still read them. Those two pair
 * slaves_ with peers_ by index.
 */
#include "panelsim/partners/modbus_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "panelsim/text/input_excerpt.h"
#include "panelsim/text/nearest_name.h"

namespace panelsim::scenario {
namespace {

std::string value_text(uint16_t value) {
  // The longest text, "0xffff", takes seven bytes with its terminator.
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%x", value);
  return std::to_string(value) + " (" + hex + ")";
}

// Registers as the register expectations show them, in decimal and hex; bits as 0 and 1.
std::string list(ModbusTable table, const std::vector<uint16_t>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    out += (i == 0 ? "" : ", ") + (is_bit_table(table) ? std::to_string(values[i]) : value_text(values[i]));
  }
  return out + "]";
}

std::string describe(const ModbusSlave::Write& write) {
  return std::string(modbus_table_name(write.table)) + " " + std::to_string(write.address) + " = " +
         list(write.table, write.values) +
         " (function " + std::to_string(write.function) + ")";
}

std::string describe(const ModbusWriteExpect& write) {
  return std::string(modbus_table_name(write.table)) + " " + std::to_string(write.address) + " = " +
         list(write.table, write.values) + (write.function ? " (function " + std::to_string(*write.function) + ")" : "");
}

// Values must agree in number as well as content; the function code counts only when the
// expectation names one.
bool matches(const ModbusWriteExpect& want, const ModbusSlave::Write& got) {
  return want.table == got.table && want.address == got.address && want.values == got.values &&
         (!want.function || *want.function == got.function);
}

std::string writes_text(size_t count) { return std::to_string(count) + (count == 1 ? " write" : " writes"); }

}  // namespace

ModbusPeers::ModbusPeers(const std::vector<ModbusPeer>& peers) : peers_(peers) {}

ModbusPeers::~ModbusPeers() { stop(); }

// Changes `project` in place, so it has to run before anything connects by the devices' addresses.
// A throw part way leaves the devices handled so far already redirected.
void ModbusPeers::start(Project* project, const std::filesystem::path& folder) {
  for (const ModbusPeer& peer : peers_) {
    ModbusDevice* device = nullptr;
    std::vector<std::string_view> names;
    for (ModbusDevice& candidate : project->modbus_devices) {
      // Names are gathered along the way for the "did you mean" hint below.
      names.push_back(candidate.name);
      if (candidate.name == peer.device) device = &candidate;
    }
    if (device == nullptr) {
      const std::string nearest = nearest_name(peer.device, names);
      throw std::runtime_error(peer.device_pos.str() + ": the project has no Modbus device " +
                               input_excerpt(peer.device) + " ([modbus.NAME])" +
                               (nearest.empty() ? "" : " (did you mean " + input_excerpt(nearest) + "?)"));
    }
    const bool tcp = device->transport == ModbusTransport::kTcp;
    auto slave = std::make_unique<ModbusSlave>(tcp ? ModbusSlave::Transport::kTcp : ModbusSlave::Transport::kRtu,
                                               device->unit);
    // The map and the rules are in place before start, so the first request already meets them.
    for (const ModbusValues& values : peer.map) slave->set(values.table, values.address, values.values);
    for (const ModbusRule& rule : peer.rules) {
      // Inclusive: address 100 with a count of 4 ends at 103.
      const int last = rule.address + rule.count - 1;
      // Code 0 stands for no answer at all; other codes are sent as a Modbus exception.
      if (rule.code == 0) {
        slave->stay_silent(rule.table, rule.address, last);
      } else {
        slave->answer_exception(rule.table, rule.address, last, rule.code);
      }
    }
    try {
      slave->start();
    } catch (const std::runtime_error& error) {
      // Puts the peer's place in the scenario file before the slave's own message.
      throw std::runtime_error(peer.pos.str() + ": " + error.what());
    }
    // Read after start, because the slave has its port or terminal path from then on.
    if (tcp) {
      device->host = "127.0.0.1";
      device->port = slave->port();
    } else {
      device->serial = slave->serial_path();
    }
    // Added in the peers' order, which keeps the indexes paired. If a later peer throws, the
    // slaves already here are stopped by the destructor.
    slaves_.push_back(std::move(slave));
  }
  // A second pass, over the project's devices this time, for those that no peer names.
  for (ModbusDevice& device : project->modbus_devices) {
    bool stood_in = false;
    for (const ModbusPeer& peer : peers_) stood_in = stood_in || peer.device == device.name;
    if (stood_in) continue;
    if (device.transport == ModbusTransport::kRtu) {
      device.serial = (folder / ("no stand-in for " + device.name)).string();
      continue;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one and getsockname reports it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      // The reason is taken before close, which may change errno.
      const std::string why = std::strerror(errno);
      if (fd >= 0) ::close(fd);
      throw std::runtime_error("cannot keep Modbus device " + input_excerpt(device.name) + " from its controller: " + why);
    }
    // The socket stays open until stop, which keeps the port from being given to another program
    // that might listen on it.
    refusing_.push_back(fd);
    device.host = "127.0.0.1";
    device.port = ntohs(address.sin_port);
  }
}

void ModbusPeers::stop() {
  for (const std::unique_ptr<ModbusSlave>& slave : slaves_) slave->stop();
  for (int fd : refusing_) ::close(fd);
  // Cleared because the destructor calls stop again, and by then a closed descriptor's number may
  // belong to something else.
  refusing_.clear();
}

std::string ModbusPeers::summary() const {
  std::string out;
  // Goes by slaves_, not peers_, so it also holds before start or after a start that failed part
  // way.
  for (size_t i = 0; i < slaves_.size(); ++i) {
    const ModbusSlave& slave = *slaves_[i];
    out += "modbus " + peers_[i].device + ": " + std::to_string(slave.requests()) +
           (slave.requests() == 1 ? " request, " : " requests, ") + std::to_string(slave.answers()) +
           (slave.answers() == 1 ? " answer, " : " answers, ") + writes_text(slave.writes().size()) + "\n";
  }
  return out;
}

const ModbusSlave* ModbusPeers::slave_of(const std::string& device) const {
  for (size_t i = 0; i < slaves_.size(); ++i) {
    if (peers_[i].device == device) return slaves_[i].get();
  }
  return nullptr;
}

void ModbusPeers::check(const Expect& expect, CaseReport* report) const {
  // Once the case gives a write list, it covers all started devices: one that the list does not
  // mention must have received no writes.
  if (expect.modbus_writes) {
    for (size_t p = 0; p < slaves_.size(); ++p) {
      const std::string& device = peers_[p].device;
      const std::vector<ModbusSlave::Write> got = slaves_[p]->writes();
      std::vector<const ModbusWriteExpect*> want;
      for (const ModbusWriteExpect& write : *expect.modbus_writes) {
        if (write.device == device) want.push_back(&write);
      }
      // Writes are compared by position within a device, so one missing early shifts the later
      // ones and each of those that differs is reported. Order between different devices is not
      // checked.
      for (size_t i = 0; i < want.size(); ++i) {
        const std::string what = "write " + std::to_string(i + 1) + " to " + device;
        if (i >= got.size()) {
          report->mismatches.push_back({want[i]->pos, what, describe(*want[i]),
                                        "none: " + device + " received " + writes_text(got.size())});
        } else if (!matches(*want[i], got[i])) {
          report->mismatches.push_back({want[i]->pos, what, describe(*want[i]), describe(got[i])});
        }
      }
      // With two writes wanted and three received, got[2] is the first extra one; a single
      // mismatch stands for all extras.
      if (got.size() > want.size()) {
        report->mismatches.push_back({expect.modbus_writes_pos, "writes to " + device, writes_text(want.size()),
                                      writes_text(got.size()) + ", the first one more being " +
                                          describe(got[want.size()])});
      }
    }
  }
  for (const ModbusMapExpect& map : expect.modbus_map) {
    const ModbusSlave* slave = slave_of(map.device);
    if (slave == nullptr) continue;  // the scenario file's reader names only the case's devices
    const ModbusValues& want = map.values;
    const int count = static_cast<int>(want.values.size());
    const std::vector<uint16_t> got = slave->values(want.table, want.address, count);
    for (int i = 0; i < count; ++i) {
      const int address = want.address + i;
      const std::string what = map.device + " " + modbus_table_name(want.table) + "[" + std::to_string(address) + "]";
      // Asked first, so that an address missing from the map is reported as such and not as a
      // wrong value.
      if (!slave->holds(want.table, address)) {
        report->mismatches.push_back({want.pos, what, value_text(want.values[i]),
                                      "no such address: the device's map does not hold it"});
      } else if (got[static_cast<size_t>(i)] != want.values[static_cast<size_t>(i)]) {
        report->mismatches.push_back({want.pos, what, value_text(want.values[static_cast<size_t>(i)]),
                                      value_text(got[static_cast<size_t>(i)])});
      }
    }
  }
}

}  // namespace panelsim::scenario
