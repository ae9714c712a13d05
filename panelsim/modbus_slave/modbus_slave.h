#ifndef PANELSIM_MODBUS_SLAVE_MODBUS_SLAVE_H
#define PANELSIM_MODBUS_SLAVE_MODBUS_SLAVE_H

// A scripted Modbus device: a slave that answers from a register map, on TCP (127.0.0.1, a port
// the system picks) or RTU (the master side of a pseudo-terminal pair, whose terminal side a
// client opens as its serial line). It serves the four tables; an address that the map does not
// hold is answered with exception 2 (illegal data address), as a device answers for a register it
// does not have. Per address it can answer a given exception or stay silent instead, and it can
// send its answers slowly, a byte at a time (a device behind a slow or congested line). It records
// every write request it receives, in order, also those it answered with an exception or not at
// all. It serves on a thread of its own from start until stop (or its destruction).
//
//   ModbusSlave slave(ModbusSlave::Transport::kTcp, 1);
//   slave.set(ModbusSlave::Table::kHolding, 0, {1, 2, 3});
//   slave.stay_silent(ModbusSlave::Table::kHolding, 20, 20);
//   slave.start();                              // then connect to 127.0.0.1:slave.port()
//   ...
//   slave.stop();
//   slave.writes();                             // what the client wrote

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "panelsim/registers/area_binding.h"

namespace panelsim::scenario {

class ModbusSlave {
 public:
  enum class Transport { kTcp, kRtu };
  using Table = ModbusTable;  // the tables that a project's areas bind to

  // A write request as it arrived: its function code (5, 6, 15, 16, 22 or 23), the table it
  // writes, its first address and its values (coils: 0 or 1 each; function 22: the AND mask and
  // the OR mask; function 23: the registers it writes), and whether the map took it (not answered
  // with an exception nor left unanswered).
  struct Write {
    int unit = 0;
    int function = 0;
    Table table = Table::kHolding;
    int address = 0;
    std::vector<uint16_t> values;
    bool applied = false;
    bool operator==(const Write& other) const {
      return unit == other.unit && function == other.function && table == other.table && address == other.address &&
             values == other.values;
    }
  };

  // `unit`: the unit it answers; TCP also answers 255, RTU also takes 0 (broadcast, no answer).
  ModbusSlave(Transport transport, int unit);
  ~ModbusSlave();
  ModbusSlave(const ModbusSlave&) = delete;
  ModbusSlave& operator=(const ModbusSlave&) = delete;

  // The map and its exceptions, before start(); set() also while it serves, on addresses that the
  // map holds (a device whose values change). Coils and discrete inputs take 0 or 1 (any other
  // value counts as 1). Throws std::out_of_range for values past address 65535.
  void set(Table table, int address, const std::vector<uint16_t>& values);
  // Requests that touch an address of [first, last] of `table` get exception `code` (1..255), or
  // no answer at all; silence wins over an exception.
  void answer_exception(Table table, int first, int last, int code);
  void stay_silent(Table table, int first, int last);
  // While it serves (a device that fails for a while): from now on, requests that touch an address
  // of [first, last] get exception `code` (1..255), or with code 0 no answer, until
  // answer_again() of the address; the rules given before start() still apply beside.
  void fail_for_now(Table table, int first, int last, int code);
  void answer_again(Table table, int first, int last);
  // Sends each answer a byte at a time, the next `interval` after the one before (0: at once,
  // the default). While it sends one it serves nothing else; the rest of an answer is dropped
  // when its client sends again, or goes.
  void trickle(std::chrono::milliseconds interval) { trickle_ = interval; }

  // Opens the listener or the pseudo-terminal, then serves on a thread. Throws
  // std::runtime_error with the reason when it cannot. TCP listens on `port`: 0 lets the system
  // pick one; after stop(), port() comes back at the port its clients know.
  void start(int port = 0);
  // Ends the thread (promptly: it waits for no client) and closes every descriptor. TCP keeps its
  // port bound, not listening, until the next start() or the end: a client is refused as by a
  // stopped device, and no other program's listener can take the port meanwhile.
  void stop();

  // TCP: the port it listens on, once started.
  int port() const { return port_; }
  // A loopback port where nothing listens: a client there is refused, as by a device that is
  // switched off. Throws std::runtime_error when the system has none to give.
  static int port_of_a_device_that_is_gone();
  // RTU: the terminal the client opens as its serial line (/dev/pts/N), once started.
  const std::string& serial_path() const { return serial_path_; }

  std::vector<Write> writes() const;
  // The writes from the `from`th on (0: all), for a reader that follows them as they come.
  std::vector<Write> writes(size_t from) const;
  // The values of `count` addresses from `address` as they are now (an address that the map does
  // not hold reads 0).
  std::vector<uint16_t> values(Table table, int address, int count) const;
  // Whether the map holds the address.
  bool holds(Table table, int address) const;
  // Requests received for this unit, and answers sent (exceptions included).
  int requests() const { return requests_; }
  int answers() const { return answers_; }

 private:
  struct Range {
    Table table;
    int first;
    int last;
    int code;  // 0: silent
  };
  void serve();
  void serve_request(const uint8_t* request, int length, int offset);
  // Sends the answer that libmodbus wrote into answer_pair_ to `client`, trickling.
  void trickle_answer(int client);
  void close_all();
  void hold_port();

  Transport transport_;
  int unit_;
  void* context_ = nullptr;  // modbus_t
  void* mapping_ = nullptr;  // modbus_mapping_t
  std::vector<std::vector<bool>> held_;  // per table, per address
  std::vector<Range> ranges_;
  std::map<std::pair<Table, int>, int> failing_;  // fail_for_now: address -> code (0: silent); under lock_
  int listener_ = -1;
  int held_port_ = -1;  // after stop(): a socket bound to the port, never listening
  int master_ = -1;    // RTU: the pseudo-terminal's master side
  int terminal_ = -1;  // RTU: its terminal side, kept open so that the master sees no hang-up
  std::vector<int> connections_;
  int stop_pipe_[2] = {-1, -1};
  std::chrono::milliseconds trickle_{0};
  int answer_pair_[2] = {-1, -1};  // trickling: libmodbus answers into [0], sent on from [1]
  int port_ = 0;
  std::string serial_path_;
  std::thread thread_;
  mutable std::mutex lock_;  // the mapping and the writes
  std::vector<Write> writes_;
  std::atomic<int> requests_{0};
  std::atomic<int> answers_{0};
};

}  // namespace panelsim::scenario

#endif
