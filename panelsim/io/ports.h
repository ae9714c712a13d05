#ifndef PANELSIM_IO_PORTS_H
#define PANELSIM_IO_PORTS_H

// "Outport", "Inport" and "SetComParam" on the ports that the project file maps, each to a
// pseudo-terminal (whose path is printed so that a user can attach a terminal or serial tool) or
// to a real serial device. The words and results are on docs/host-services.md. In short:
//   Outport(port, buffer address, byte count) -> bytes written
//   Inport(port, buffer address, capacity, timeout ms) -> bytes read
//   SetComParam(port, baud, data bits, parity, stop bits, flow) -> 0
// Every command answers -1 on failure and stores a code of error_codes.h.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "panelsim/dispatch/service.h"
#include "panelsim/io/sent_bytes.h"
#include "panelsim/services/service_keys.h"

namespace panelsim {

// [ports.N]: the keys, their defaults and bounds are kPortKeys (service_keys.h).
struct PortConfig {
  enum class Kind { kPty, kSerial };
  Kind kind = Kind::kPty;
  std::filesystem::path device;  // serial ports only
  int timeout_ms = static_cast<int>(default_of(kPortKeys, "timeout_ms"));  // writing; Inport's default
};

// The [ports.N] sections by port number; throws ProjectError on a mistake.
std::map<int, PortConfig> read_port_configs(const toml::table& project);

class PortService : public Service {
 public:
  // Opens every mapped port at once, so that a pseudo-terminal's path is known before any macro
  // runs. A port that cannot be opened is reported on the console; requests on it then fail.
  explicit PortService(const ServiceContext& context);
  PortService(const ServiceContext& context, const std::map<int, PortConfig>& configs);
  ~PortService() override;
  PortService(const PortService&) = delete;
  PortService& operator=(const PortService&) = delete;

  void register_commands(CommandTable& table) override;
  void on_shutdown(std::ostream& report) override;

  // Where a user attaches to the port: the pseudo-terminal's path or the serial device; "" for a
  // port that is not mapped or not open.
  std::string attach_path(int port) const;
  // What the macros wrote to each port, by port number (ports never written to are absent).
  std::map<int, SentBytes> sent() const;

 private:
  struct Port {
    PortConfig config;
    int fd = -1;        // the simulator's side: the pty's master, or the serial device
    int line_fd = -1;   // where the line settings live: the pty's terminal side, or fd
    std::string path;   // the pty's terminal side or the serial device
    uint64_t bytes_out = 0;
    SentBytes sent;
    uint64_t bytes_in = 0;
  };

  int write(const Request& request);
  int read(const Request& request);
  int set_line(const Request& request);
  Port* find(int32_t number, int32_t* err);
  void open_port(int number, const PortConfig& config);

  const ServiceContext& context_;
  std::map<int, Port> ports_;
};

}  // namespace panelsim

#endif
