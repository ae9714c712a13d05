#ifndef PANELSIM_PARTNERS_PEERS_H
#define PANELSIM_PARTNERS_PEERS_H

// A case's scripted partners, each on a thread of its own while the case's runs go on: a TCP
// peer that listens on (or connects to) a loopback port, a serial peer on a port's
// pseudo-terminal, and a CAN peer that puts frames on the bus at the start or when the macro has
// sent a given frame. Byte peers wait for each step's bytes, answer (after a delay, in pieces,
// behind line noise, as the step says), and may close; after the script (or their number of
// answers) they stay silent.
//
// A peer's delays and gaps run on both of the case's clocks: they are over when that much real
// time has passed, or, under virtual time, when the macro's "Delay" requests have skipped that
// much (services/virtual_clock.h; a delay counts from the macro's sending of the request),
// whichever comes first. A macro's receive waits are real waits in both modes, so an answer
// later than the macro's receive timeout misses it in both, and one within it arrives in both.

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "panelsim/scenario/scenario.h"
#include "panelsim/triggers/timed_events.h"

namespace panelsim {
class Simulator;
}

namespace panelsim::scenario {

// A byte peer's changes (`changes = [{ at_ms = 1000, script = [...] }]`) are served with the
// case's triggers (triggers/timed_events.h): at its time of the case the peer plays the new script
// from its first step, for the bytes that the macro sends from then on.
class Peers : public triggers::TimedEvents {
 public:
  // Throws std::invalid_argument (with the place in the scenario file) for a bad CAN frame.
  explicit Peers(const std::vector<Peer>& peers);
  ~Peers();
  Peers(const Peers&) = delete;
  Peers& operator=(const Peers&) = delete;

  // The CAN frames on the bus before the first run, for the session's --can-inject.
  std::vector<std::string> frames_at_start() const;
  // Opens the listeners and the ports' terminals, then starts the threads. Throws
  // std::runtime_error when a listener or a terminal cannot be opened.
  void start(const Simulator& simulator);
  // Ends every peer; what a script still waited for becomes a problem.
  void stop();
  // Steps of scripts that did not play out, each with the step's place.
  std::vector<std::pair<SourcePos, std::string>> problems() const;

  // The byte peers' changes of script, at their times of the case.
  int64_t next_due() const override;
  void serve_due(int64_t now_ms) override;
  void after_run(int64_t) override {}

  // Empties the CAN exchange files, so that a case sees no frame of an earlier one.
  static void clear_can_bus();
  // True when one of `peers` needs the machine's ports or CAN bus to itself.
  static bool needs_exclusive(const std::vector<Peer>& peers);

 private:
  void play_bytes(const Peer& peer, int fd);
  void serve_listener(const Peer& peer, int listener);
  void connect_to(const Peer& peer);
  void play_can(const Peer& peer, const Simulator* simulator);
  bool wait_readable(int fd, int timeout_ms) const;
  enum class Readable { kReady, kTimedOut, kEnded };
  Readable wait_for_bytes(int fd, int timeout_ms) const;
  size_t script_in_force(size_t peer) const;  // 0: its own script; k: its change k - 1
  static const std::vector<PeerStep>& script_of(const Peer& peer, size_t script);
  bool wait_on_clock(int ms, int64_t virtual_start_ms) const;
  bool send_answer(int fd, const PeerStep& step, int64_t virtual_start_ms, std::string* why) const;
  std::string send_until_stopped(int fd, const std::string& bytes) const;
  void problem(const SourcePos& pos, const std::string& text);

  std::vector<Peer> peers_;
  std::vector<size_t> in_force_;  // per peer, under lock_
  std::vector<std::thread> threads_;
  std::vector<int> fds_;  // closed by stop()
  int stop_pipe_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  mutable std::mutex lock_;
  std::vector<std::pair<SourcePos, std::string>> problems_;
};

}  // namespace panelsim::scenario

#endif
