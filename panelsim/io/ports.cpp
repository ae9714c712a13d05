/*
 * Gives macros numbered ports, each backed by a pseudo-terminal or a serial device. The project's
 * tables become PortConfig entries, the constructor opens a line for each, and the registered
 * commands then look up their port with find before they touch it. Bytes travel through
 * io_transfer, and the counters kept in each Port feed the shutdown report and sent(). A port that
 * cannot be opened does not stop the session: it stays listed and its requests fail. The
 * destructor closes the descriptors.
 */
#include "panelsim/io/ports.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include <fcntl.h>
#include <unistd.h>

#include "panelsim/services/io_config.h"
#include "panelsim/io/io_transfer.h"
#include "panelsim/services/io_words.h"
#include "panelsim/io/line_settings.h"
#include "macro_runtime/commands.h"
#include "panelsim/text/number_text.h"
#include "panelsim/project/project_error.h"
#include "panelsim/dispatch/trace.h"
#include "panelsim/dispatch/record_words.h"
#include "macro_runtime/service_records.h"

namespace panelsim {

namespace {

using io_words::fail;
using io_words::kMaxTimeoutMs;
using record_words::integer;

// Opens a pseudo-terminal pair in raw mode. Returns the master, or -1 with `why` set.
int open_pty(int* terminal_fd, std::string* path, std::string* why) {
  // O_NOCTTY keeps the pty from becoming the simulator's controlling terminal, O_CLOEXEC keeps it
  // out of programs the simulator starts, and O_NONBLOCK leaves the waiting to io_transfer, which
  // applies the timeouts.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  char name[128];
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, name, sizeof name) != 0) {
    *why = std::strerror(errno);
    // The message is taken before this close, which could overwrite errno.
    if (master >= 0) ::close(master);
    return -1;
  }
  // The simulator keeps the terminal side open itself: writes then wait in the pty until a user
  // attaches, and reads see no hang-up while nobody is attached.
  const int terminal = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  // Raw mode, or the terminal side would echo the macro's own output back to it.
  if (terminal < 0 || !make_raw(terminal)) {
    *why = std::strerror(errno);
    if (terminal >= 0) ::close(terminal);
    ::close(master);
    return -1;
  }
  *terminal_fd = terminal;
  *path = name;
  // The caller now owns both descriptors. On the failure paths above neither is left open, and the
  // output arguments other than `why` are untouched.
  return master;
}

// A port's line as the shared transfers see it: every failure but a timeout leaves it unavailable.
ErrorCode port_broken(int) { return kPortUnavailable; }
io_transfer::Descriptor line(int fd) { return {fd, kPortTimeout, port_broken}; }
ssize_t write_some(int fd, const uint8_t* bytes, size_t count) { return ::write(fd, bytes, count); }
ssize_t read_some(int fd, uint8_t* buffer, size_t capacity) { return ::read(fd, buffer, capacity); }

// Unlike open_pty this yields a single descriptor, which serves both for the data and for the line
// settings.
int open_serial(const std::filesystem::path& device, std::string* why) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *why = std::strerror(errno);
    return -1;
  }
  // A path can open and still be no terminal, such as a regular file. Refusing it here keeps later
  // SetComParam requests from meeting a descriptor without termios.
  if (!::isatty(fd) || !make_raw(fd)) {
    *why = "not a serial line";
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::map<int, PortConfig> read_port_configs(const toml::table& project) {
  std::map<int, PortConfig> configs;
  const toml::table* section = io_config::section(project, "ports");
  // Without a ports section no port exists, and each request then ends in kPortUnknown.
  if (section == nullptr) return configs;
  for (const auto& [key, node] : *section) {
    const std::string_view name = key.str();
    uint64_t number = 0;
    if (!parse_decimal(name, &number) || number > 65535 || !node.is_table()) {
      project_error_at(node, "ports are tables named by their number, e.g. [ports.1]");
    }
    // "01" and "1" name one port: a second table for it would silently replace the first.
    if (configs.count(static_cast<int>(number)) != 0) {
      project_error_at(node, "port " + std::to_string(number) + " is declared twice (as [ports." +
                                 std::string(name) + "] and an earlier table)");
    }
    const toml::table* table = node.as_table();
    const std::string section_name = "ports." + std::string(name);
    const KeyRows keys = kPortKeys;
    io_config::only_keys(table, section_name, keys);
    PortConfig config;
    const std::string kind = io_config::one_of(table, section_name, keys["kind"]);
    if (kind == "serial") {
      config.kind = PortConfig::Kind::kSerial;
      config.device = io_config::text(table, section_name, keys["device"]);
      if (config.device.empty()) {
        project_error_at(node, "a serial port needs device = \"/dev/...\"");
      }
    }
    config.timeout_ms = static_cast<int>(io_config::integer(table, section_name, keys["timeout_ms"]));
    configs[static_cast<int>(number)] = config;
  }
  return configs;
}

PortService::PortService(const ServiceContext& context)
    : PortService(context, read_port_configs(context.project)) {}

PortService::PortService(const ServiceContext& context, const std::map<int, PortConfig>& configs)
    : context_(context) {
  // open_port reports a failure on the console and returns normally, so one missing device does
  // not keep the remaining ports from opening.
  for (const auto& [number, config] : configs) open_port(number, config);
}

// A serial port holds the same descriptor in fd and line_fd, a pseudo-terminal two different ones.
// Closing the serial one twice could hit an unrelated file that had received the number in
// between.
PortService::~PortService() {
  for (auto& entry : ports_) {
    if (entry.second.line_fd >= 0 && entry.second.line_fd != entry.second.fd) {
      ::close(entry.second.line_fd);
    }
    if (entry.second.fd >= 0) ::close(entry.second.fd);
  }
}

void PortService::open_port(int number, const PortConfig& config) {
  Port port;
  port.config = config;
  std::string why;
  // A scenario case never opens the project's devices: its peers attach to a pseudo-terminal.
  if (config.kind == PortConfig::Kind::kPty || context_.confined) {
    port.fd = open_pty(&port.line_fd, &port.path, &why);
    if (port.fd >= 0 && config.kind == PortConfig::Kind::kPty) {
      context_.console << "port " << number << ": pseudo-terminal " << port.path
                       << " (attach a terminal or serial tool there)\n";
    } else if (port.fd >= 0) {
      // The kind follows what was really opened, so the shutdown report says pseudo-terminal. The
      // configured device stays in config.device and is named on the console.
      port.config.kind = PortConfig::Kind::kPty;
      context_.console << "port " << number << ": pseudo-terminal " << port.path << " in place of the serial device "
                       << config.device.string() << "\n";
    }
  } else {
    // An absolute device such as /dev/ttyS0 replaces project_dir in this join; a relative one is
    // taken from the project's folder.
    port.config.device = context_.project_dir / config.device;
    port.path = port.config.device.string();
    port.fd = open_serial(port.config.device, &why);
    port.line_fd = port.fd;
    if (port.fd >= 0) context_.console << "port " << number << ": serial device " << port.path << "\n";
  }
  if (port.fd < 0) {
    // open_pty sets the path only on success, so an empty path here means that a pseudo-terminal
    // was wanted.
    context_.console << "port " << number << ": cannot open "
                     << (port.path.empty() ? "a pseudo-terminal" : port.path) << ": " << why
                     << "; its requests fail with code " << kPortUnavailable << "\n";
  }
  // Stored even when opening failed: find can then tell a declared port without a line
  // (kPortUnavailable) from a number nobody declared (kPortUnknown).
  ports_[number] = std::move(port);
}

void PortService::register_commands(CommandTable& table) {
  table.add<kOutport, &PortService::write>(this);
  table.add<kInport, &PortService::read>(this);
  table.add<kSetComParam, &PortService::set_line>(this);
}

void PortService::on_shutdown(std::ostream& report) {
  for (const auto& [number, port] : ports_) {
    // Ports that never opened are left out; an open port that stayed idle is listed with 0 bytes
    // both ways.
    if (port.fd < 0) continue;
    report << "ports: port " << number << " ("
           << (port.config.kind == PortConfig::Kind::kPty ? "pseudo-terminal " : "serial device ")
           << port.path << "): " << port.bytes_out << " bytes out, " << port.bytes_in << " in\n";
  }
}

// Returns an empty string both for an unknown number and for a port that failed to open.
std::string PortService::attach_path(int port) const {
  const auto it = ports_.find(port);
  return it == ports_.end() || it->second.fd < 0 ? std::string() : it->second.path;
}

std::map<int, SentBytes> PortService::sent() const {
  std::map<int, SentBytes> out;
  for (const auto& [number, port] : ports_) {
    // Ports that sent nothing get no entry, so a caller must treat a missing number as no output.
    if (port.sent.total > 0) out[number] = port.sent;
  }
  return out;
}

// Each request handler passes through here first. On null, `err` is already set and the handler
// just returns kRequestFailed. The trace gets the port number before the handler checks its other
// arguments, so a request refused for those still shows its port.
PortService::Port* PortService::find(int32_t number, int32_t* err) {
  const auto it = ports_.find(number);
  if (it == ports_.end()) {
    *err = kPortUnknown;
    return nullptr;
  }
  if (it->second.fd < 0) {
    *err = kPortUnavailable;
    return nullptr;
  }
  context_.trace.annotate_json("port", std::to_string(it->first));
  return &it->second;
}

int PortService::write(const Request& request) {
  const auto& words = static_cast<const OutportParam*>(request.params)->arg;
  Port* port = find(integer(words[0]), request.err);
  if (port == nullptr) return kRequestFailed;
  const auto* bytes = record_words::address<const uint8_t>(words[1]);
  const int32_t wanted = integer(words[2]);
  // A null address is accepted with a count of 0: write_all then touches no memory and the request
  // answers 0.
  if (wanted < 0 || (bytes == nullptr && wanted != 0)) return fail(request.err, kBadArgument);
  const io_transfer::Moved moved =
      io_transfer::write_all(line(port->fd), bytes, static_cast<size_t>(wanted), port->config.timeout_ms, write_some);
  // Counted before the outcome is looked at, because a failed write may have sent a part. If 4 of
  // 10 bytes went out, bytes_out grows by 4, `sent` records those 4, and the macro gets 4 together
  // with the error code.
  port->bytes_out += moved.bytes;
  if (moved.bytes > 0) port->sent.add(bytes, moved.bytes);
  context_.trace.annotate_json("bytes", std::to_string(moved.bytes));
  return io_transfer::answer(moved, request.err);
}

int PortService::read(const Request& request) {
  const auto& words = static_cast<const InportParam*>(request.params)->arg;
  Port* port = find(integer(words[0]), request.err);
  if (port == nullptr) return kRequestFailed;
  auto* buffer = record_words::address<uint8_t>(words[1]);
  const int32_t capacity = integer(words[2]);
  if (buffer == nullptr || capacity < 1) return fail(request.err, kBadArgument);
  // Inport carries a timeout word of its own; write has none and uses the port's configured
  // timeout.
  const int timeout =
      io_words::timeout_ms(integer(words[3]), port->config.timeout_ms, kMaxTimeoutMs);
  // `true` makes a read of 0 bytes a timeout. Raw mode sets VMIN and VTIME to 0, so a terminal
  // read with nothing to deliver can return 0 instead of failing with EAGAIN.
  const io_transfer::Moved moved =
      io_transfer::read_once(line(port->fd), buffer, static_cast<size_t>(capacity), timeout, true, read_some);
  // No partial result can be lost here: read_once reads successfully at most once, so a failure
  // comes with 0 bytes.
  if (moved.failure != kOk) return fail(request.err, moved.failure);
  port->bytes_in += moved.bytes;
  context_.trace.annotate_json("bytes", std::to_string(moved.bytes));
  return static_cast<int>(moved.bytes);
}

int PortService::set_line(const Request& request) {
  const auto& words = static_cast<const SetComParamParam*>(request.params)->arg;
  Port* port = find(integer(words[0]), request.err);
  if (port == nullptr) return kRequestFailed;
  // The words must stay in the order of the LineSettings fields: baud, data bits, parity, stop
  // bits, flow.
  const LineSettings settings{integer(words[1]), integer(words[2]), integer(words[3]),
                              integer(words[4]), integer(words[5])};
  // Applied to line_fd, which for a pseudo-terminal is the terminal side, where an attached tool
  // sees the settings.
  const ErrorCode result = apply_line_settings(port->line_fd, settings);
  if (result != kOk) return fail(request.err, result);
  // Indexed by parity 0, 1 or 2, a range that the successful apply_line_settings has just
  // confirmed. The defaults of LineSettings are traced as "9600 8N1".
  static const char kParityLetters[] = "NOE";
  context_.trace.annotate("line", std::to_string(settings.baud) + " " +
                                      std::to_string(settings.data_bits) +
                                      kParityLetters[settings.parity] +
                                      std::to_string(settings.stop_bits));
  return 0;
}

}  // namespace panelsim
