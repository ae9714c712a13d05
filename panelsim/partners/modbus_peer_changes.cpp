/*
 * Keeps a time-ordered queue of changes to the Modbus slaves. The constructor queues those with a
 * fixed time, notice_writes adds those that follow a matching write, and serve_due takes out what
 * has come due and hands it to apply. A change can be queued more than once, since each matching
 * write adds it anew.
 */
#include "panelsim/partners/modbus_peer_changes.h"

#include <climits>

namespace panelsim::scenario {
namespace {

// Whether `write` wrote the values of `want` at its addresses (a mask write's values are masks,
// not values: it never matches).
bool wrote(const ModbusSlave::Write& write, const ModbusValues& want) {
  // A wider write matches too: four values written from 100 cover 100 to 103, so wanting two
  // values at 102 compares the written values at indexes 2 and 3. Wanting an address outside that
  // range fails.
  if (!write.applied || write.table != want.table || write.function == 22) return false;
  const int64_t first = write.address;
  const int64_t last = first + static_cast<int64_t>(write.values.size()) - 1;
  for (size_t i = 0; i < want.values.size(); ++i) {
    const int64_t address = want.address + static_cast<int64_t>(i);
    if (address < first || address > last) return false;
    const uint16_t value = write.values[static_cast<size_t>(address - first)];
    // For a bit table a nonzero written value counts as 1.
    if ((is_bit_table(want.table) ? value != 0 : value) != want.values[i]) return false;
  }
  return true;
}

}  // namespace

ModbusPeerChanges::ModbusPeerChanges(const std::vector<ModbusPeer>& peers, ModbusPeers& slaves)
    : peers_(peers), slaves_(slaves), writes_seen_(peers.size(), 0) {
  for (const ModbusPeer& peer : peers_) {
    for (const PeerChange& change : peer.changes) {
      if (change.at_ms) due_.emplace(*change.at_ms, Due{&peer, &change});
    }
  }
}

int64_t ModbusPeerChanges::next_due() const { return due_.empty() ? INT64_MAX : due_.begin()->first; }

void ModbusPeerChanges::serve_due(int64_t now_ms) {
  while (!due_.empty() && due_.begin()->first <= now_ms) {
    // Copied out because the erase destroys the queue's entry.
    const Due due = due_.begin()->second;
    due_.erase(due_.begin());
    apply(due.peer->device, due.change->map, due.change->failures);
  }
}

void ModbusPeerChanges::notice_writes(int64_t now_ms) {
  for (size_t p = 0; p < peers_.size(); ++p) {
    const ModbusPeer& peer = peers_[p];
    bool reacts = false;
    for (const PeerChange& change : peer.changes) reacts = reacts || change.written.has_value();
    if (!reacts) continue;
    const std::vector<ModbusSlave::Write> writes = slaves_.slave(peer.device).writes();
    // Starts at the first write not yet looked at, so an old write does not queue its changes
    // again.
    for (size_t w = writes_seen_[p]; w < writes.size(); ++w) {
      for (const PeerChange& change : peer.changes) {
        if (change.written && wrote(writes[w], *change.written)) {
          due_.emplace(now_ms + change.after_ms, Due{&peer, &change});
        }
      }
    }
    writes_seen_[p] = writes.size();
  }
}

void ModbusPeerChanges::set(const PeerSet& set) { apply(set.device, set.map); }

void ModbusPeerChanges::apply(const std::string& device, const std::vector<ModbusValues>& map,
                              const std::vector<ModbusRule>& failures) {
  ModbusSlave& slave = slaves_.slave(device);
  for (const ModbusValues& values : map) {
    slave.set(values.table, values.address, values.values);
    // The last address is inclusive: three values at 10 cover 10 to 12.
    slave.answer_again(values.table, values.address, values.address + static_cast<int>(values.values.size()) - 1);
  }
  for (const ModbusRule& rule : failures) slave.fail_for_now(rule.table, rule.address, rule.address + rule.count - 1, rule.code);
}

}  // namespace panelsim::scenario
