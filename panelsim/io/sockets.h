#ifndef PANELSIM_IO_SOCKETS_H
#define PANELSIM_IO_SOCKETS_H

// "OpenSocket", "AcceptSocket", "SendSocket", "RecvSocket" and "CloseSocket" on real TCP sockets.
// The meaning of every word and result is on docs/host-services.md. In short:
//   OpenSocket(host text address, port, mode 0 connect | 1 listen) -> handle >= 1
//   AcceptSocket(listening handle) -> handle of the new connection
//   SendSocket(handle, buffer address, byte count) -> bytes sent
//   RecvSocket(handle, buffer address, capacity, timeout ms) -> bytes received, 0 when the peer
//     has closed the connection
//   CloseSocket(handle) -> 0
// Every command answers -1 on failure and stores a code of error_codes.h. No request waits longer
// than its timeout; every socket still open is closed when the simulator ends.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "panelsim/dispatch/service.h"
#include "panelsim/io/sent_bytes.h"
#include "panelsim/services/service_keys.h"

namespace panelsim {

// [sockets]: the keys, their defaults and bounds are kSocketKeys (service_keys.h).
struct SocketSettings {
  // where a listener binds when the host text is empty
  std::string listen_address{default_text_of(kSocketKeys, "listen_address")};
  std::vector<std::string> allow_listen;      // addresses besides loopback that may be bound
  // connect, accept, send; RecvSocket's default
  int timeout_ms = static_cast<int>(default_of(kSocketKeys, "timeout_ms"));
  int max_open = static_cast<int>(default_of(kSocketKeys, "max_open"));  // sockets open at once
};

// The [sockets] section; throws ProjectError on a mistake.
SocketSettings read_socket_settings(const toml::table& project);

class SocketService : public Service {
 public:
  explicit SocketService(const ServiceContext& context);
  SocketService(const ServiceContext& context, SocketSettings settings);
  ~SocketService() override;
  SocketService(const SocketService&) = delete;
  SocketService& operator=(const SocketService&) = delete;

  void register_commands(CommandTable& table) override;
  void on_shutdown(std::ostream& report) override;

  // The local port of an open socket (a listener's port when it asked for port 0); 0 for none.
  int local_port(int handle) const;
  size_t open_count() const { return sockets_.size(); }
  // What the macros sent, by the TCP port of the connection's server side: the port a connection
  // was made to, or the port of the listener that accepted it. A macro's own end is an ephemeral
  // port that nobody writes down; the server's is the one that a case's peer has.
  const std::map<int, SentBytes>& sent_by_port() const { return sent_by_port_; }

 private:
  enum class Kind { kListener, kConnection };
  struct Socket {
    int fd = -1;
    Kind kind = Kind::kConnection;
    std::string where;  // "127.0.0.1:5020", for messages and the report
    int server_port = 0;  // see sent_by_port()
  };

  int open(const Request& request);
  int accept(const Request& request);
  int send(const Request& request);
  int receive(const Request& request);
  int close(const Request& request);

  int connect_to(const std::string& host, int port, int32_t* err);
  int listen_on(const std::string& host, int port, int32_t* err);
  int add(int fd, Kind kind, const std::string& where, int server_port);
  Socket* find(int32_t handle, int32_t* err);
  void close_all();

  const ServiceContext& context_;
  SocketSettings settings_;
  std::map<int, Socket> sockets_;
  int next_handle_ = 1;
  uint64_t opened_ = 0;
  uint64_t bytes_sent_ = 0;
  uint64_t bytes_received_ = 0;
  std::map<int, SentBytes> sent_by_port_;
};

}  // namespace panelsim

#endif
