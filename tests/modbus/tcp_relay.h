#ifndef TESTS_MODBUS_TCP_RELAY_H
#define TESTS_MODBUS_TCP_RELAY_H

// A TCP relay on 127.0.0.1 (a port the system picks) in front of a server, for what a real
// server does not do on request: it can change bytes of the server's answers on their way back,
// cut every connection (as a server does that restarts), and be pointed at another server (the
// restarted one) while its own port stays.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace modbus_test {

class TcpRelay {
 public:
  // Changes an answer in place before it is passed on.
  using Tamper = std::function<void(std::vector<uint8_t>& answer)>;

  explicit TcpRelay(int server_port);
  ~TcpRelay();
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  int port() const { return port_; }
  void tamper(Tamper tamper);
  // Closes every connection through the relay; later ones go to `server_port`.
  void cut_and_point_at(int server_port);

 private:
  struct Pair {
    int client;
    int server;
  };
  void serve();
  void close_pairs();

  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<int> server_port_;
  std::mutex lock_;  // pairs_ and tamper_
  std::vector<Pair> pairs_;
  uint64_t generation_ = 0;  // counts the changes of pairs_
  Tamper tamper_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace modbus_test

#endif
