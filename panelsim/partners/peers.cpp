#include "panelsim/partners/peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "can/can_frame.h"
#include "can/can_link.h"
#include "can/exchange_store.h"
#include "panelsim/text/input_excerpt.h"
#include "panelsim/io/can_bus.h"
#include "panelsim/io/ports.h"
#include "panelsim/services/virtual_clock.h"
#include "panelsim/session/simulator.h"

namespace panelsim::scenario {
namespace {

constexpr int kPollMs = 5;
constexpr size_t kShownBytes = 32;  // of what arrived, in a message

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Where the step's request starts in what arrived.
std::optional<size_t> find_request(const PeerStep& step, std::string_view received) {
  if (step.when_hex) return find(*step.when_hex, received);
  const size_t at = received.find(step.when);
  return at == std::string::npos ? std::nullopt : std::optional<size_t>(at);
}

// What a step waits for, and what arrived instead, in the notation the step is written in.
std::string waited_for(const PeerStep& step) {
  return step.when_hex ? "when_hex = " + input_excerpt(step.when_hex_text) : bytes_excerpt(step.when);
}

std::string arrived(const PeerStep& step, std::string_view received) {
  if (received.empty()) return "nothing";
  if (!step.when_hex) return bytes_excerpt(received);
  std::string text = "\"" + to_hex(received, kShownBytes) + "\"";
  if (received.size() > kShownBytes) text += " (" + std::to_string(received.size()) + " bytes)";
  return text;
}

}  // namespace

Peers::Peers(const std::vector<Peer>& peers) : peers_(peers), in_force_(peers.size(), 0) {
  for (Peer& peer : peers_) {
    if (peer.kind != PeerKind::kCan) continue;
    for (PeerStep& step : peer.steps) {
      for (std::string* frame : {&step.when, &step.send}) {
        if (frame->empty()) continue;
        std::string problem;
        const std::string normal = normal_frame(*frame, &problem);
        if (normal.empty()) {
          throw std::invalid_argument(step.pos.str() + ": " + input_excerpt(*frame) + " is no CAN frame: " + problem);
        }
        *frame = normal;
      }
    }
  }
  if (::pipe(stop_pipe_) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
}

Peers::~Peers() {
  stop();
  for (int fd : stop_pipe_) {
    if (fd >= 0) ::close(fd);
  }
}

// Emptied in place, not removed: in tools/panel-env (the panel build) /tmp/can0_tmp*.data are
// these very files, bind-mounted by inode, and a new file would not be seen there. Empty and
// missing are the same to the receiver and to _CanDump.
void Peers::clear_can_bus() {
  for (bool extended : {false, true}) ::truncate(can_standin::exchange_path("can0", extended).c_str(), 0);
}

bool Peers::needs_exclusive(const std::vector<Peer>& peers) { return !peers.empty(); }

std::vector<std::string> Peers::frames_at_start() const {
  std::vector<std::string> frames;
  for (const Peer& peer : peers_) {
    if (peer.kind != PeerKind::kCan) continue;
    for (const PeerStep& step : peer.steps) {
      if (!step.when.empty()) break;  // the rest waits for a frame of the macro
      frames.push_back(step.send);
    }
  }
  return frames;
}

void Peers::problem(const SourcePos& pos, const std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  problems_.emplace_back(pos, text);
}

std::vector<std::pair<SourcePos, std::string>> Peers::problems() const {
  std::lock_guard<std::mutex> guard(lock_);
  return problems_;
}

Peers::Readable Peers::wait_for_bytes(int fd, int timeout_ms) const {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
  const int n = ::poll(fds, 2, timeout_ms);
  if (n == 0) return Readable::kTimedOut;
  if (n < 0) return errno == EINTR ? Readable::kTimedOut : Readable::kEnded;
  return (fds[1].revents & POLLIN) == 0 && fds[0].revents != 0 ? Readable::kReady : Readable::kEnded;
}

size_t Peers::script_in_force(size_t peer) const {
  std::lock_guard<std::mutex> guard(lock_);
  return in_force_[peer];
}

const std::vector<PeerStep>& Peers::script_of(const Peer& peer, size_t script) {
  return script == 0 ? peer.steps : peer.changes[script - 1].steps;
}

int64_t Peers::next_due() const {
  std::lock_guard<std::mutex> guard(lock_);
  int64_t due = INT64_MAX;
  for (size_t i = 0; i < peers_.size(); ++i) {
    if (in_force_[i] < peers_[i].changes.size()) due = std::min(due, peers_[i].changes[in_force_[i]].at_ms);
  }
  return due;
}

void Peers::serve_due(int64_t now_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  for (size_t i = 0; i < peers_.size(); ++i) {
    while (in_force_[i] < peers_[i].changes.size() && peers_[i].changes[in_force_[i]].at_ms <= now_ms) ++in_force_[i];
  }
}

bool Peers::wait_readable(int fd, int timeout_ms) const {
  return wait_for_bytes(fd, timeout_ms) == Readable::kReady;
}

void Peers::play_bytes(const Peer& peer, int fd) {
  const size_t index = static_cast<size_t>(&peer - peers_.data());
  size_t playing = script_in_force(index);
  const std::vector<PeerStep>* steps = &script_of(peer, playing);
  std::string received;
  size_t step_index = 0;
  bool first_round = true;  // only the script's first round must play out
  int answered = 0;
  bool closed = false;
  bool failed = false;
  int64_t request_sent_at = virtual_clock::now_ms();  // of what arrived last, on the virtual clock
  const auto silent = [&] { return peer.answers && answered >= *peer.answers; };
  // A change at its time of the case: the new script from its first step; what arrived before
  // belonged to the old one. Looked at before bytes are read: the change was made before the
  // macro, continued after it, sent them.
  const auto take_change = [&] {
    const size_t now = script_in_force(index);
    if (now == playing) return;
    playing = now;
    steps = &script_of(peer, now);
    step_index = 0;
    received.clear();
    first_round = true;
    answered = 0;
  };
  while (!stopping_ && !failed) {
    take_change();
    // Play every step whose bytes have arrived.
    while (!closed && !silent()) {
      if (step_index == steps->size()) {
        if (!peer.answers) break;
        step_index = 0;  // a device that answers every request
        first_round = false;
      }
      const PeerStep& step = (*steps)[step_index];
      if (step.waits()) {
        const std::optional<size_t> at = find_request(step, received);
        if (!at) break;
        received.erase(0, *at + (step.when_hex ? step.when_hex->bytes.size() : step.when.size()));
      }
      // The macro may have closed its side: that is the peer's failure at this step, which
      // ends the peer (and must not end the case's process with SIGPIPE).
      if (!step.send.empty() || !step.garbage.empty()) {
        std::string why;
        const int64_t start = step.waits() ? request_sent_at : virtual_clock::now_ms();
        if (!send_answer(fd, step, start, &why)) {
          if (!why.empty()) problem(step.pos, why);
          failed = true;  // or stopped while the answer was not yet due: the macro gave up on it
          break;
        }
        ++answered;
      }
      ++step_index;
      if (step.close) {
        ::shutdown(fd, SHUT_RDWR);
        closed = true;
      }
    }
    if (closed || failed) break;
    // A peer with changes to come looks at its script now and then, for a step that sends at once.
    const bool changes_to_come = playing < peer.changes.size();
    const Readable readable = wait_for_bytes(fd, changes_to_come ? kPollMs : -1);
    if (readable == Readable::kTimedOut) continue;
    if (readable != Readable::kReady) break;
    take_change();
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // the macro closed its side
    received.append(buffer, static_cast<size_t>(n));
    request_sent_at = virtual_clock::at_last_send_ms();
  }
  if (first_round && step_index < steps->size() && !closed && !failed && !silent()) {
    const PeerStep& step = (*steps)[step_index];
    problem(step.pos, "the peer still waited for " + waited_for(step) + "; it received " + arrived(step, received));
  }
}

// True once `ms` have passed on the case's clocks (peers.h) since now and since
// `virtual_start_ms`; false when the peers are stopped first.
bool Peers::wait_on_clock(int ms, int64_t virtual_start_ms) const {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (stopping_) return false;
    const int64_t real =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (real >= ms || virtual_clock::now_ms() - virtual_start_ms >= ms) return true;
    // The virtual clock moves without a signal: look at it now and then.
    pollfd stop{stop_pipe_[0], POLLIN, 0};
    if (::poll(&stop, 1, static_cast<int>(std::min<int64_t>(ms - real, kPollMs))) > 0) return false;
  }
}

// The step's answer as the step times it: after its delay, the garbage with the first piece,
// then each further piece after the gap. False when it stopped: with why it failed, or with
// `why` empty when the peers were stopped before the rest was due.
bool Peers::send_answer(int fd, const PeerStep& step, int64_t virtual_start_ms, std::string* why) const {
  if (step.delay_ms > 0 && !wait_on_clock(step.delay_ms, virtual_start_ms)) return false;
  size_t from = 0;
  for (size_t piece = 0; piece <= step.split_at.size(); ++piece) {
    const size_t to = piece < step.split_at.size() ? step.split_at[piece] : step.send.size();
    if (piece > 0 && step.gap_ms > 0 && !wait_on_clock(step.gap_ms, virtual_clock::now_ms())) return false;
    const std::string bytes = (piece == 0 ? step.garbage : std::string()) + step.send.substr(from, to - from);
    if (const std::string failure = send_until_stopped(fd, bytes); !failure.empty()) {
      *why = "the peer could not send " + bytes_excerpt(bytes) + ": " + failure;
      return false;
    }
    from = to;
  }
  return true;
}

// Writes `bytes` while the macro takes them; a macro that no longer reads (a full terminal or
// socket buffer) holds the peer only until the peers are stopped. Empty, or why not all was sent.
std::string Peers::send_until_stopped(int fd, const std::string& bytes) const {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL: a macro that closed its socket is the peer's failure, not a SIGPIPE.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) {
      return std::string("the macro had closed the connection (") + std::strerror(errno) + ")";
    }
    if (n < 0 && errno != EAGAIN) return std::strerror(errno);
    pollfd fds[2] = {{fd, POLLOUT, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return std::strerror(errno);
    if ((fds[1].revents & POLLIN) != 0) {
      return "the macro did not take them; " + std::to_string(done) + " of " + std::to_string(bytes.size()) +
             " bytes were sent when the runs ended";
    }
  }
  return "";
}

void Peers::serve_listener(const Peer& peer, int listener) {
  if (!wait_readable(listener, -1)) {
    if (!peer.steps.empty()) problem(peer.pos, "no connection reached the peer on port " + std::to_string(peer.port));
    return;
  }
  const int connection = ::accept(listener, nullptr, nullptr);
  if (connection < 0) {
    problem(peer.pos, std::string("accept: ") + std::strerror(errno));
    return;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    fds_.push_back(connection);
  }
  play_bytes(peer, connection);
}

void Peers::connect_to(const Peer& peer) {
  while (!stopping_) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(peer.port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        fds_.push_back(fd);
      }
      play_bytes(peer, fd);
      return;
    }
    ::close(fd);
    if (wait_readable(stop_pipe_[0], kPollMs)) break;
  }
  problem(peer.pos, "the macro never listened on port " + std::to_string(peer.port));
}

void Peers::play_can(const Peer& peer, const Simulator* simulator) {
  const CanBusService* can = simulator->find_service<CanBusService>();
  size_t step_index = 0;
  while (step_index < peer.steps.size() && peer.steps[step_index].when.empty()) ++step_index;  // at the start
  size_t seen = 0;
  while (step_index < peer.steps.size()) {
    const PeerStep& step = peer.steps[step_index];
    const std::vector<std::string> sent = can ? can->sent_frames() : std::vector<std::string>{};
    bool found = false;
    for (; seen < sent.size() && !found; ++seen) found = sent[seen] == step.when;
    if (found) {
      can_standin::CanFrame frame;
      can_standin::parse_frame(step.send.c_str(), &frame);
      if (!can_standin::store_frame(can_standin::exchange_path("can0", false),
                                    can_standin::exchange_path("can0", true), frame)) {
        problem(step.pos, "could not put " + step.send + " on the bus");
      }
      ++step_index;
      continue;
    }
    if (stopping_ || wait_readable(stop_pipe_[0], kPollMs)) break;
  }
  if (step_index < peer.steps.size()) {
    problem(peer.steps[step_index].pos, "the macro never sent " + peer.steps[step_index].when);
  }
}

void Peers::start(const Simulator& simulator) {
  for (const Peer& peer : peers_) {
    switch (peer.kind) {
      case PeerKind::kTcpListen: {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in address = loopback(peer.port);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 4) != 0) {
          const std::string why = std::strerror(errno);
          ::close(listener);
          throw std::runtime_error(peer.pos.str() + ": the peer cannot listen on 127.0.0.1:" +
                                   std::to_string(peer.port) + ": " + why);
        }
        fds_.push_back(listener);
        threads_.emplace_back([this, &peer, listener] { serve_listener(peer, listener); });
        break;
      }
      case PeerKind::kTcpConnect:
        threads_.emplace_back([this, &peer] { connect_to(peer); });
        break;
      case PeerKind::kSerial: {
        const PortService* ports = simulator.find_service<PortService>();
        const std::string path = ports ? ports->attach_path(peer.port) : "";
        if (path.empty()) {
          throw std::runtime_error(peer.pos.str() + ": the project maps no open port " + std::to_string(peer.port));
        }
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error(peer.pos.str() + ": cannot open " + path + ": " + std::strerror(errno));
        termios raw{};
        if (::tcgetattr(fd, &raw) == 0) {
          ::cfmakeraw(&raw);
          ::tcsetattr(fd, TCSANOW, &raw);
        }
        fds_.push_back(fd);
        threads_.emplace_back([this, &peer, fd] { play_bytes(peer, fd); });
        break;
      }
      case PeerKind::kCan:
        threads_.emplace_back([this, &peer, &simulator] { play_can(peer, &simulator); });
        break;
    }
  }
}

void Peers::stop() {
  if (stopping_.exchange(true)) return;
  if (stop_pipe_[1] >= 0) {
    const char byte = 1;
    (void)!::write(stop_pipe_[1], &byte, 1);
  }
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  for (int fd : fds_) ::close(fd);
  fds_.clear();
}

}  // namespace panelsim::scenario
