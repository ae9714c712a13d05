/*
 * Carries out the socket commands of the macros on TCP sockets, each kept in sockets_ under an
 * integer handle. open() checks the request's words and goes on to connect_to() or listen_on(),
 * accept() takes a connection from a listener, and each of these stores its new descriptor through
 * add(). The other commands look the handle up with find() first. The sockets are non-blocking, so
 * connecting, accepting, sending and receiving wait only in helpers that take a timeout. Failures
 * store a code through the request's err pointer, and what the macros leave open ends in
 * close_all().
 */
#include "panelsim/io/sockets.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ostream>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "panelsim/services/io_config.h"
#include "panelsim/io/io_transfer.h"
#include "panelsim/services/io_words.h"
#include "macro_runtime/commands.h"
#include "panelsim/project/project_error.h"
#include "panelsim/dispatch/trace.h"
#include "panelsim/dispatch/record_words.h"
#include "macro_runtime/service_records.h"

namespace panelsim {

namespace {

using io_words::fail;
using io_words::kMaxTimeoutMs;
using io_words::milliseconds_left;
using record_words::integer;

constexpr size_t kMaxHostText = 255;  // longer than any name or address
constexpr int kListenBacklog = 8;

// "127.0.0.1:5020" or "[::1]:5020".
std::string describe(const sockaddr* address, socklen_t length) {
  // The numeric flags keep getnameinfo from looking up names, so this does not wait for a name
  // server.
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (::getnameinfo(address, length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  const std::string text(host);
  // Only an IPv6 address has colons of its own; the brackets keep them apart from the colon before
  // the port.
  return (text.find(':') != std::string::npos ? "[" + text + "]" : text) + ":" + service;
}

bool is_loopback(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
  }
  return false;
}

// The numeric form of an address text ("0.0.0.0", "::"), or "" when it is not a numeric address.
std::string numeric_form(const std::string& text) {
  addrinfo hints{};
  // With this flag getaddrinfo refuses names instead of resolving them. Going to binary and back
  // gives an address one spelling, so 0:0:0:0:0:0:0:1 becomes ::1 and two texts can be compared
  // with ==.
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0) return "";
  char host[NI_MAXHOST];
  const bool ok = ::getnameinfo(found->ai_addr, found->ai_addrlen, host, sizeof host, nullptr, 0,
                                NI_NUMERICHOST) == 0;
  ::freeaddrinfo(found);
  return ok ? host : "";
}

// An unreachable network or host and a reset count as refused, so a macro sees one code for a peer
// that cannot be had. connect_to() passes ETIMEDOUT itself when its own wait runs out.
ErrorCode connect_error(int error) {
  switch (error) {
    case ECONNREFUSED:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ECONNRESET:
      return kSocketRefused;
    case ETIMEDOUT:
      return kSocketTimeout;
    default:
      return kSocketSystem;
  }
}

// For a connection that was already made: EPIPE and ECONNRESET both mean that the peer has ended
// it.
ErrorCode socket_broken(int error) {
  return error == EPIPE || error == ECONNRESET ? kSocketReset : kSocketSystem;
}

// MSG_NOSIGNAL: a peer that has gone must give a code, not end the simulator with SIGPIPE.
ssize_t send_some(int fd, const uint8_t* bytes, size_t count) {
  return ::send(fd, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
}
// MSG_DONTWAIT gives EAGAIN instead of blocking when nothing has arrived, which leaves the waiting
// to the shared transfer and its timeout.
ssize_t receive_some(int fd, uint8_t* buffer, size_t capacity) { return ::recv(fd, buffer, capacity, MSG_DONTWAIT); }

// A connection as the shared transfers see it.
io_transfer::Descriptor connection(int fd) { return {fd, kSocketTimeout, socket_broken}; }

}  // namespace

// An address that is not numeric is reported here, when the project is read, and not at the first
// listen.
SocketSettings read_socket_settings(const toml::table& project) {
  const toml::table* section = io_config::section(project, "sockets");
  const KeyRows keys = kSocketKeys;
  io_config::only_keys(section, "sockets", keys);
  SocketSettings settings;
  settings.listen_address = io_config::text(section, "sockets", keys["listen_address"]);
  if (numeric_form(settings.listen_address).empty()) {
    project_error_at(*section->get("listen_address"), "sockets.listen_address must be a numeric address");
  }
  settings.allow_listen = io_config::texts(section, "sockets", keys["allow_listen"]);
  for (std::string& address : settings.allow_listen) {
    const std::string numeric = numeric_form(address);
    if (numeric.empty()) {
      project_error_at(*section->get("allow_listen"), "sockets.allow_listen must hold numeric addresses");
    }
    // Stored in the normalised form because listen_on() compares it with numeric_form() of the
    // requested address: ::0 in the project must match a request for ::.
    address = numeric;
  }
  settings.timeout_ms = static_cast<int>(io_config::integer(section, "sockets", keys["timeout_ms"]));
  settings.max_open = static_cast<int>(io_config::integer(section, "sockets", keys["max_open"]));
  return settings;
}

SocketService::SocketService(const ServiceContext& context)
    : SocketService(context, read_socket_settings(context.project)) {}

SocketService::SocketService(const ServiceContext& context, SocketSettings settings)
    : context_(context), settings_(std::move(settings)) {}

SocketService::~SocketService() { close_all(); }

void SocketService::register_commands(CommandTable& table) {
  table.add<kOpenSocket, &SocketService::open>(this);
  table.add<kAcceptSocket, &SocketService::accept>(this);
  table.add<kSendSocket, &SocketService::send>(this);
  table.add<kRecvSocket, &SocketService::receive>(this);
  table.add<kCloseSocket, &SocketService::close>(this);
}

// Silent when no socket was ever opened. opened_ also counts accepted connections and sockets
// closed since, while the list names only those still in sockets_.
void SocketService::on_shutdown(std::ostream& report) {
  if (opened_ == 0) return;
  report << "sockets: " << opened_ << " opened, " << bytes_sent_ << " bytes sent, "
         << bytes_received_ << " received\n";
  for (const auto& [handle, socket] : sockets_) {
    report << "sockets: closing socket " << handle << " ("
           << (socket.kind == Kind::kListener ? "listening on " : "connected to ") << socket.where
           << "), left open by the macros\n";
  }
  close_all();
}

int SocketService::local_port(int handle) const {
  const auto it = sockets_.find(handle);
  if (it == sockets_.end()) return 0;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // Asks the kernel, since a listener on port 0 was given its port by bind and a connecting socket
  // was given its own by connect.
  if (::getsockname(it->second.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
}

// The words are checked before a descriptor exists, so a refusal leaves nothing to clean up. A
// null host address counts as an empty host, which listen_on() replaces with the configured
// address and connect_to() refuses.
int SocketService::open(const Request& request) {
  const auto& words = static_cast<const OpenSocketParam*>(request.params)->arg;
  const char* host_text = record_words::address<const char>(words[0]);
  const int32_t port = integer(words[1]);
  const int32_t mode = integer(words[2]);
  if (!io_words::in_range(port, 0, 65535)) return fail(request.err, kSocketBadAddress);
  if (mode != 0 && mode != 1) return fail(request.err, kBadArgument);
  std::string host;
  if (host_text != nullptr) {
    // Looks at no more than 256 bytes of the macro's memory. A text that does not end within them
    // gives 256 and is refused; 255 characters still pass.
    const size_t length = ::strnlen(host_text, kMaxHostText + 1);
    if (length > kMaxHostText) return fail(request.err, kSocketBadAddress);
    host.assign(host_text, length);
  }
  // Listeners and connections share the limit: with max_open 2, one listener and one accepted
  // connection leave no room for another socket.
  if (sockets_.size() >= static_cast<size_t>(settings_.max_open)) {
    return fail(request.err, kSocketLimit);
  }
  return mode == 1 ? listen_on(host, port, request.err) : connect_to(host, port, request.err);
}

// Tries the addresses that the host resolves to, in order, until one connects. When none does, the
// macro gets the code of the last one tried. A descriptor made here is either handed to add() or
// closed before the next try.
int SocketService::connect_to(const std::string& host, int port, int32_t* err) {
  // Port 0 asks bind for a free port, but there is nothing to connect to on it.
  if (host.empty() || port == 0) return fail(err, kSocketBadAddress);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    return fail(err, kSocketBadAddress);
  }
  // One deadline covers all the addresses: with a timeout of 3000 ms, a first address that uses up
  // 2000 leaves 1000 for the next.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.timeout_ms);
  ErrorCode failure = kSocketRefused;
  int handle = -1;
  for (const addrinfo* candidate = found; candidate != nullptr && handle < 0;
       candidate = candidate->ai_next) {
    const int fd = ::socket(candidate->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      failure = kSocketSystem;
      continue;
    }
    int error = 0;
    if (::connect(fd, candidate->ai_addr, candidate->ai_addrlen) != 0) {
      error = errno;
      // A non-blocking connect that cannot finish at once gives EINPROGRESS. The socket turns
      // writable when the attempt ends, whether it worked or not, so SO_ERROR has to tell which:
      // it sets error to 0 for a connection made, or to the errno of the failure.
      if (error == EINPROGRESS) {
        const int ready = io_words::wait_ready(fd, POLLOUT, milliseconds_left(deadline));
        socklen_t length = sizeof error;
        if (ready == 0) {
          error = ETIMEDOUT;
        } else if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
          error = errno;
        }
      }
    }
    if (error == 0) {
      handle = add(fd, Kind::kConnection, describe(candidate->ai_addr, candidate->ai_addrlen), port);
    } else {
      ::close(fd);
      failure = connect_error(error);
    }
  }
  ::freeaddrinfo(found);
  return handle < 0 ? fail(err, failure) : handle;
}

// Binds only to loopback, the configured listen_address or an address of allow_listen. The check
// comes before the socket is made, so a refused request opens no port.
int SocketService::listen_on(const std::string& host, int port, int32_t* err) {
  // "localhost" is replaced as well, because AI_NUMERICHOST below turns every name down.
  const std::string wanted =
      host.empty() || host == "localhost" ? settings_.listen_address : host;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  if (::getaddrinfo(wanted.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    return fail(err, kSocketBadAddress);
  }
  const std::string numeric = numeric_form(wanted);
  // read_socket_settings() normalises allow_listen but leaves listen_address as the project wrote
  // it, so that one is converted here before comparing.
  bool allowed = is_loopback(found->ai_addr) || numeric == numeric_form(settings_.listen_address);
  for (const std::string& address : settings_.allow_listen) allowed = allowed || address == numeric;
  if (!allowed) {
    ::freeaddrinfo(found);
    return fail(err, kSocketNotAllowed);
  }
  const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    ::freeaddrinfo(found);
    return fail(err, kSocketSystem);
  }
  // Must be set before bind. It lets a listener take a port on which connections of an earlier run
  // still linger in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const bool bound = ::bind(fd, found->ai_addr, found->ai_addrlen) == 0;
  // Saved at once, because later calls such as close may change errno. It means something only
  // when bind failed, which is why the tests below ask for !bound first.
  const int error = errno;
  ::freeaddrinfo(found);
  if (!bound || ::listen(fd, kListenBacklog) != 0) {
    ::close(fd);
    if (!bound && error == EADDRINUSE) return fail(err, kSocketInUse);
    if (!bound && error == EADDRNOTAVAIL) return fail(err, kSocketBadAddress);
    return fail(err, kSocketSystem);
  }
  // Read back after bind, since port 0 lets the kernel choose: a request for 0 may end up on
  // 40123, and that number then goes into the console line and becomes the server port of accepted
  // connections.
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string where = describe(reinterpret_cast<const sockaddr*>(&address), length);
  const int bound_port = ntohs(address.ss_family == AF_INET
                                   ? reinterpret_cast<const sockaddr_in*>(&address)->sin_port
                                   : reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  const int handle = add(fd, Kind::kListener, where, bound_port);
  // The user needs the port to point a client at it, most of all when the macro asked for 0.
  context_.console << "socket " << handle << ": listening on " << where << "\n";
  return handle;
}

// Takes over fd, which is closed from here on by close() or close_all(). Handles count up and are
// not reused, so one kept after CloseSocket fails in find() instead of reaching a newer socket.
// Callers check max_open beforehand.
int SocketService::add(int fd, Kind kind, const std::string& where, int server_port) {
  const int handle = next_handle_++;
  sockets_[handle] = Socket{fd, kind, where, server_port};
  ++opened_;
  context_.trace.annotate_json("socket", std::to_string(handle));
  context_.trace.annotate("address", where);
  return handle;
}

// On a miss the code is already stored, so callers just return kRequestFailed. The pointer stays
// valid while other sockets are added, as map entries do not move, but not once its handle is
// erased.
SocketService::Socket* SocketService::find(int32_t handle, int32_t* err) {
  const auto it = sockets_.find(handle);
  if (it == sockets_.end()) {
    *err = kSocketBadHandle;
    return nullptr;
  }
  return &it->second;
}

int SocketService::accept(const Request& request) {
  const auto& words = static_cast<const AcceptSocketParam*>(request.params)->arg;
  Socket* listener = find(integer(words[0]), request.err);
  if (listener == nullptr) return kRequestFailed;
  if (listener->kind != Kind::kListener) return fail(request.err, kSocketWrongKind);
  // Checked before a client is taken, so that one there is no room for stays in the listener's
  // queue.
  if (sockets_.size() >= static_cast<size_t>(settings_.max_open)) {
    return fail(request.err, kSocketLimit);
  }
  const int ready = io_words::wait_ready(listener->fd, POLLIN, settings_.timeout_ms);
  if (ready == 0) return fail(request.err, kSocketTimeout);
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  // A failed wait becomes fd -1, so it shares the error branch below with a failed accept4. The
  // flags are needed because on Linux an accepted socket does not inherit O_NONBLOCK from its
  // listener.
  const int fd = ready < 0 ? -1
                           : ::accept4(listener->fd, reinterpret_cast<sockaddr*>(&peer), &length,
                                       SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    // A client that gave up between poll and accept leaves nothing to take.
    return fail(request.err, errno == EAGAIN || errno == EWOULDBLOCK ? kSocketTimeout
                                                                      : kSocketSystem);
  }
  // The connection takes the listener's port as its server port, so bytes sent to all clients of
  // one listener are collected under one key.
  return add(fd, Kind::kConnection, describe(reinterpret_cast<const sockaddr*>(&peer), length),
             listener->server_port);
}

int SocketService::send(const Request& request) {
  const auto& words = static_cast<const SendSocketParam*>(request.params)->arg;
  Socket* socket = find(integer(words[0]), request.err);
  if (socket == nullptr) return kRequestFailed;
  if (socket->kind != Kind::kConnection) return fail(request.err, kSocketWrongKind);
  const auto* bytes = record_words::address<const uint8_t>(words[1]);
  const int32_t wanted = integer(words[2]);
  // A null address is accepted only together with a count of 0.
  if (wanted < 0 || (bytes == nullptr && wanted != 0)) return fail(request.err, kBadArgument);
  const io_transfer::Moved moved = io_transfer::write_all(
      connection(socket->fd), bytes, static_cast<size_t>(wanted), settings_.timeout_ms, send_some);
  // Counted before the outcome is looked at: if 300 of 1000 bytes went out before the timeout, the
  // totals hold those 300, whatever the macro is answered.
  bytes_sent_ += moved.bytes;
  // operator[] creates a missing entry, so the test keeps ports that nothing was sent to out of
  // the map.
  if (moved.bytes > 0) sent_by_port_[socket->server_port].add(bytes, moved.bytes);
  context_.trace.annotate_json("bytes", std::to_string(moved.bytes));
  return io_transfer::answer(moved, request.err);
}

int SocketService::receive(const Request& request) {
  const auto& words = static_cast<const RecvSocketParam*>(request.params)->arg;
  Socket* socket = find(integer(words[0]), request.err);
  if (socket == nullptr) return kRequestFailed;
  if (socket->kind != Kind::kConnection) return fail(request.err, kSocketWrongKind);
  auto* buffer = record_words::address<uint8_t>(words[1]);
  const int32_t capacity = integer(words[2]);
  // A capacity of 0 is refused because a result of 0 is how the macro learns that the peer closed.
  // TCP keeps no message bounds, so a result below the capacity is normal.
  if (buffer == nullptr || capacity < 1) return fail(request.err, kBadArgument);
  const int timeout = io_words::timeout_ms(integer(words[3]), settings_.timeout_ms, kMaxTimeoutMs);
  // 0 bytes: the peer closed.
  const io_transfer::Moved moved =
      io_transfer::read_once(connection(socket->fd), buffer, static_cast<size_t>(capacity), timeout, false, receive_some);
  if (moved.failure != kOk) return fail(request.err, moved.failure);
  bytes_received_ += moved.bytes;
  context_.trace.annotate_json("bytes", std::to_string(moved.bytes));
  return static_cast<int>(moved.bytes);
}

// Works for both kinds. Closing a listener leaves the connections accepted from it open, as they
// have descriptors and handles of their own.
int SocketService::close(const Request& request) {
  const auto& words = static_cast<const CloseSocketParam*>(request.params)->arg;
  const int32_t handle = integer(words[0]);
  if (find(handle, request.err) == nullptr) return kRequestFailed;
  const auto it = sockets_.find(handle);
  ::close(it->second.fd);
  sockets_.erase(it);
  return 0;
}

// Runs at shutdown and again in the destructor. Clearing the map keeps the second run from closing
// descriptor numbers that may belong to something else by then.
void SocketService::close_all() {
  for (const auto& entry : sockets_) ::close(entry.second.fd);
  sockets_.clear();
}

}  // namespace panelsim
