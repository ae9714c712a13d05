/*
 * Runs a Modbus device for clients on the same machine, over loopback tcp or a pseudo-terminal,
 * with libmodbus parsing the frames and answering from its mapping. start() opens the descriptors
 * and launches one thread, in which serve() polls them and passes each frame to serve_request();
 * that method picks silence, an exception or the mapping's answer and records writes. stop() wakes
 * the thread through a pipe, joins it and only then closes the descriptors. lock_ guards the
 * mapped values, writes_ and failing_, while ranges_ and held_ are read by the serving thread
 * without it, so the ranges and the set of held addresses have to be settled before start().
 */
#include "panelsim/modbus_slave/modbus_slave.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace panelsim::scenario {
namespace {

// The size of each table. A 16-bit address from a frame is thus a valid index by itself, but
// address plus count may run past the end, which holds() catches.
constexpr int kAddresses = 65536;
constexpr int kTcpUnitIgnored = 255;  // "any unit" on TCP, which a device answers as its own
// The rest of a frame whose first bytes have come: a client writes a frame at once, and a stop
// waits for no more than this.
constexpr uint32_t kByteTimeoutUs = 100000;
// With this many connections open, serve() leaves the listener out of its poll, and further
// clients wait in the listen backlog until one goes.
constexpr size_t kMostConnections = 8;

// The enumerator is used directly as an index into held_, which has four entries, so the
// enumerators must stay within 0 to 3.
size_t index_of(ModbusSlave::Table table) { return static_cast<size_t>(table); }

// Reads errno, so it has to be called before any cleanup: a close() in between could replace the
// error being reported.
std::runtime_error failure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

int word_at(const uint8_t* bytes) { return (bytes[0] << 8) | bytes[1]; }

// What a request touches: its table and span of addresses. A request with a quantity out of the
// protocol's bounds, or a function the slave does not map, touches nothing here: libmodbus answers
// it (exception 3 or 1).
struct Span {
  ModbusSlave::Table table;
  int first;
  int count;
};

bool quantity_fits(int count, int most) { return count >= 1 && count <= most; }

// Port 0 lets the system choose one; getsockname() on the bound socket then tells which.
sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

}  // namespace

// The mapping covers all 65536 addresses of each table, so libmodbus alone would answer for each
// of them. Which ones the device really has is kept in held_, and serve_request() refuses the
// others before libmodbus sees the request.
ModbusSlave::ModbusSlave(Transport transport, int unit)
    : transport_(transport), unit_(unit), held_(4, std::vector<bool>(kAddresses, false)) {
  // Tested before the mapping is allocated: a constructor that throws gets no destructor call to
  // free it.
  if (unit < 0 || unit > 255) throw std::out_of_range("a Modbus unit is 0..255");
  mapping_ = modbus_mapping_new(kAddresses, kAddresses, kAddresses, kAddresses);
  if (mapping_ == nullptr) throw failure("modbus_mapping_new");
}

// stop() comes first because the serving thread uses the mapping, and because it may itself bind
// held_port_, which is then closed here.
ModbusSlave::~ModbusSlave() {
  stop();
  if (held_port_ >= 0) ::close(held_port_);
  modbus_mapping_free(static_cast<modbus_mapping_t*>(mapping_));
}

void ModbusSlave::set(Table table, int address, const std::vector<uint16_t>& values) {
  // The whole span is checked before anything is stored, so a refused call changes nothing. One
  // value at 65535 ends at 65536 and fits; two values there throw.
  if (address < 0 || address + static_cast<int64_t>(values.size()) > kAddresses) {
    throw std::out_of_range("Modbus addresses are 0..65535");
  }
  std::lock_guard<std::mutex> guard(lock_);
  auto* map = static_cast<modbus_mapping_t*>(mapping_);
  for (size_t i = 0; i < values.size(); ++i) {
    const int at = address + static_cast<int>(i);
    // An address held already is left alone: the serving thread reads the flags without the lock.
    if (!held_[index_of(table)][static_cast<size_t>(at)]) held_[index_of(table)][static_cast<size_t>(at)] = true;
    switch (table) {
      case Table::kHolding: map->tab_registers[at] = values[i]; break;
      case Table::kInput: map->tab_input_registers[at] = values[i]; break;
      // Coils and discrete inputs are stored as 0 or 1, whatever non-zero value was given.
      case Table::kCoils: map->tab_bits[at] = values[i] != 0; break;
      case Table::kDiscrete: map->tab_input_bits[at] = values[i] != 0; break;
    }
  }
}

// Adds to ranges_ without the lock, so it must not run while the slave is serving. Code 0 is
// refused because in ranges_ it stands for silence. Where several ranges overlap a request, the
// first added with a non-zero code decides the exception.
void ModbusSlave::answer_exception(Table table, int first, int last, int code) {
  if (first < 0 || last < first || last >= kAddresses) throw std::out_of_range("Modbus addresses are 0..65535");
  if (code < 1 || code > 255) throw std::out_of_range("a Modbus exception code is 1..255");
  ranges_.push_back({table, first, last, code});
}

// Stored as a range with code 0, which serve_request() reads as "send no answer". The same rule as
// for answer_exception() applies: not while the slave is serving.
void ModbusSlave::stay_silent(Table table, int first, int last) {
  if (first < 0 || last < first || last >= kAddresses) throw std::out_of_range("Modbus addresses are 0..65535");
  ranges_.push_back({table, first, last, 0});
}

// Unlike the fixed ranges, these failures are kept per address under the lock and may change while
// the slave is serving. Code 0 makes the addresses silent, and a later call replaces the code of
// an address that is failing already.
void ModbusSlave::fail_for_now(Table table, int first, int last, int code) {
  if (first < 0 || last < first || last >= kAddresses) throw std::out_of_range("Modbus addresses are 0..65535");
  if (code < 0 || code > 255) throw std::out_of_range("a Modbus exception code is 1..255");
  std::lock_guard<std::mutex> guard(lock_);
  for (int address = first; address <= last; ++address) failing_[{table, address}] = code;
}

// Lifts only what fail_for_now() set; the ranges of answer_exception() and stay_silent() stay.
// Addresses that were not failing are passed over.
void ModbusSlave::answer_again(Table table, int first, int last) {
  std::lock_guard<std::mutex> guard(lock_);
  for (int address = first; address <= last; ++address) failing_.erase({table, address});
}

// Takes no lock, so it can be called with or without lock_ held; out-of-range addresses simply
// count as not held.
bool ModbusSlave::holds(Table table, int address) const {
  return address >= 0 && address < kAddresses && held_[index_of(table)][static_cast<size_t>(address)];
}

// Addresses below 0 or not held give 0, while those past 65535 are left out, so the result can be
// shorter than `count`: four values from 65534 come back as two.
std::vector<uint16_t> ModbusSlave::values(Table table, int address, int count) const {
  std::vector<uint16_t> out;
  std::lock_guard<std::mutex> guard(lock_);
  const auto* map = static_cast<const modbus_mapping_t*>(mapping_);
  for (int at = address; at < address + count && at < kAddresses; ++at) {
    if (at < 0 || !held_[index_of(table)][static_cast<size_t>(at)]) {
      out.push_back(0);
      continue;
    }
    switch (table) {
      case Table::kHolding: out.push_back(map->tab_registers[at]); break;
      case Table::kInput: out.push_back(map->tab_input_registers[at]); break;
      case Table::kCoils: out.push_back(map->tab_bits[at]); break;
      case Table::kDiscrete: out.push_back(map->tab_input_bits[at]); break;
    }
  }
  return out;
}

std::vector<ModbusSlave::Write> ModbusSlave::writes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return writes_;
}

// Passing the number of writes seen so far gives only those recorded since; with 3 seen and 5
// recorded, the last two are returned. A `from` at or past the end gives an empty list.
std::vector<ModbusSlave::Write> ModbusSlave::writes(size_t from) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (from >= writes_.size()) return {};
  return std::vector<Write>(writes_.begin() + static_cast<std::ptrdiff_t>(from), writes_.end());
}

// Each failure after the pipe is open goes through close_all() and leaves no thread, so start()
// may be tried again. The error is built before close_all(), whose calls could overwrite errno.
void ModbusSlave::start(int port) {
  if (thread_.joinable()) throw std::logic_error("the Modbus slave is started already");
  // serve() polls the read end without a timeout; a byte written by stop() is what wakes it.
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) throw failure("pipe");
  modbus_t* context = nullptr;
  if (transport_ == Transport::kTcp) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(port);
    socklen_t size = sizeof address;
    if (held_port_ >= 0) ::close(held_port_);  // the listener takes the port over
    held_port_ = -1;
    const int reuse = 1;  // the connections of an earlier start may still wait out their close
    if (listener_ >= 0) ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    // The calls run in this order and end at the first failure. getsockname() overwrites
    // `address`, so port_ is the real port even when 0 was asked for.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      const std::runtime_error error = failure("the Modbus slave cannot listen on 127.0.0.1");
      close_all();
      throw error;
    }
    port_ = ntohs(address.sin_port);
    // The context neither listens nor accepts here; serve() hands it each descriptor through
    // modbus_set_socket().
    context = modbus_new_tcp("127.0.0.1", port_);
  } else {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
      const std::runtime_error error = failure("the Modbus slave cannot open a pseudo-terminal");
      close_all();
      throw error;
    }
    serial_path_ = name;
    // Raw from the start: until the client sets its line, the terminal must not echo a frame.
    terminal_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    // terminal_ stays open until close_all(). On Linux a pseudo-terminal's master reports a
    // hang-up while nobody has the other end open, and serve() would then be woken again and again
    // between clients.
    termios raw{};
    if (terminal_ < 0 || ::tcgetattr(terminal_, &raw) != 0) {
      const std::runtime_error error = failure("the Modbus slave cannot open " + serial_path_);
      close_all();
      throw error;
    }
    ::cfmakeraw(&raw);
    ::tcsetattr(terminal_, TCSANOW, &raw);
    context = modbus_new_rtu(name, 19200, 'N', 8, 1);  // the line settings do not matter on a pty
  }
  if (context == nullptr) {
    const std::runtime_error error = failure("libmodbus");
    close_all();
    throw error;
  }
  // Only a trickled answer needs the pair: libmodbus writes the whole answer into one end, and
  // trickle_answer() takes it from the other to send it byte by byte. The context is not in
  // context_ yet, so a failure has to free it separately.
  if (trickle_.count() > 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, answer_pair_) != 0) {
    const std::runtime_error error = failure("the Modbus slave cannot make a socket pair");
    modbus_free(context);
    close_all();
    throw error;
  }
  context_ = context;
  modbus_set_slave(context, unit_);
  modbus_set_byte_timeout(context, 0, kByteTimeoutUs);
  if (transport_ == Transport::kRtu) modbus_set_socket(context, master_);
  // Started last, because the thread reads the context and the descriptors set above without a
  // lock.
  thread_ = std::thread([this] { serve(); });
}

void ModbusSlave::serve() {
  auto* context = static_cast<modbus_t*>(context_);
  std::vector<uint8_t> request(MODBUS_MAX_ADU_LENGTH);
  // The index of the function code in a frame: 7 on tcp, 1 on rtu. The unit is the byte before it
  // on both.
  const int offset = modbus_get_header_length(context);
  for (;;) {
    // Rebuilt on each round, since connections come and go. The stop pipe is always entry 0, so
    // the loop over the rest starts at 1.
    std::vector<pollfd> fds{{stop_pipe_[0], POLLIN, 0}};
    if (transport_ == Transport::kRtu) {
      fds.push_back({master_, POLLIN, 0});
    } else {
      if (connections_.size() < kMostConnections) fds.push_back({listener_, POLLIN, 0});
      for (int fd : connections_) fds.push_back({fd, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the other descriptors, so a stop wins over requests that are already
    // waiting.
    if (fds[0].revents != 0) return;
    // Walks a snapshot of the descriptors, which lets the body add to and erase from connections_;
    // a connection accepted here is first polled on the next round.
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == listener_) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) connections_.push_back(connection);
        continue;
      }
      modbus_set_socket(context, fds[i].fd);
      // Reads one whole frame, so a client that stops in the middle of one holds up the others
      // until the byte timeout ends. A length of 0 means a frame that libmodbus ignores, such as
      // one for another unit on rtu, and needs no action.
      const int length = modbus_receive(context, request.data());
      if (length > 0) {
        serve_request(request.data(), length, offset);
      } else if (length < 0 && transport_ == Transport::kTcp) {
        // The client closed the connection, or sent what is no frame: a device drops it.
        ::close(fds[i].fd);
        connections_.erase(std::find(connections_.begin(), connections_.end(), fds[i].fd));
      } else if (length < 0) {
        ::tcflush(master_, TCIFLUSH);  // a frame cut short or with a bad CRC: wait for the next
      }
    }
  }
}

void ModbusSlave::serve_request(const uint8_t* request, int length, int offset) {
  auto* context = static_cast<modbus_t*>(context_);
  const int unit = request[offset - 1];
  const bool broadcast = transport_ == Transport::kRtu && unit == 0;
  // Returns before requests_ is raised, so frames for another unit are neither counted nor
  // recorded.
  if (transport_ == Transport::kTcp && unit != unit_ && unit != kTcpUnitIgnored) return;  // not this device
  ++requests_;
  const int function = request[offset];
  const uint8_t* body = request + offset + 1;
  // The length tests keep the reads inside the frame: the address takes the two bytes after the
  // function code, so the frame needs at least offset + 3 bytes. A missing field reads as 0.
  const int address = length > offset + 2 ? word_at(body) : 0;
  // The second word depends on the function: a quantity for most, the value for functions 5 and 6,
  // the AND mask for function 22 and the quantity to read for function 23.
  const int count = length > offset + 4 ? word_at(body + 2) : 0;
  std::vector<Span> spans;
  std::optional<Write> write;
  // Only notes what the client asked to write; whether it was applied is settled further down,
  // once silence and exceptions are known.
  const auto record = [&](Table table, int first, std::vector<uint16_t> values) {
    write = Write{unit, function, table, first, std::move(values)};
  };
  switch (function) {
    case MODBUS_FC_READ_COILS:
      if (quantity_fits(count, MODBUS_MAX_READ_BITS)) spans.push_back({Table::kCoils, address, count});
      break;
    case MODBUS_FC_READ_DISCRETE_INPUTS:
      if (quantity_fits(count, MODBUS_MAX_READ_BITS)) spans.push_back({Table::kDiscrete, address, count});
      break;
    case MODBUS_FC_READ_HOLDING_REGISTERS:
      if (quantity_fits(count, MODBUS_MAX_READ_REGISTERS)) spans.push_back({Table::kHolding, address, count});
      break;
    case MODBUS_FC_READ_INPUT_REGISTERS:
      if (quantity_fits(count, MODBUS_MAX_READ_REGISTERS)) spans.push_back({Table::kInput, address, count});
      break;
    case MODBUS_FC_WRITE_SINGLE_COIL:
      // Only these two values name a coil's state. Another value leaves no span and no recorded
      // write, and libmodbus gives the answer.
      if (count == 0xFF00 || count == 0) {
        spans.push_back({Table::kCoils, address, 1});
        record(Table::kCoils, address, {static_cast<uint16_t>(count != 0)});
      }
      break;
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
      spans.push_back({Table::kHolding, address, 1});
      record(Table::kHolding, address, {static_cast<uint16_t>(count)});
      break;
    case MODBUS_FC_WRITE_MULTIPLE_COILS:
      // The data starts at body[5], after address, quantity and byte count, so offset + 6 bytes
      // precede it. Ten coils take two more bytes and need a frame of at least offset + 8; the
      // test keeps the unpacking loop within the frame.
      if (quantity_fits(count, MODBUS_MAX_WRITE_BITS) && length >= offset + 6 + (count + 7) / 8) {
        spans.push_back({Table::kCoils, address, count});
        std::vector<uint16_t> bits;
        for (int i = 0; i < count; ++i) bits.push_back((body[5 + i / 8] >> (i % 8)) & 1);
        record(Table::kCoils, address, std::move(bits));
      }
      break;
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS:
      if (quantity_fits(count, MODBUS_MAX_WRITE_REGISTERS) && length >= offset + 6 + 2 * count) {
        spans.push_back({Table::kHolding, address, count});
        std::vector<uint16_t> words;
        for (int i = 0; i < count; ++i) words.push_back(static_cast<uint16_t>(word_at(body + 5 + 2 * i)));
        record(Table::kHolding, address, std::move(words));
      }
      break;
    case MODBUS_FC_MASK_WRITE_REGISTER:
      // Records the two masks as sent, first AND and then OR, not the value that the register ends
      // up with.
      if (length >= offset + 7) {
        spans.push_back({Table::kHolding, address, 1});
        record(Table::kHolding, address,
               {static_cast<uint16_t>(word_at(body + 2)), static_cast<uint16_t>(word_at(body + 4))});
      }
      break;
    // The read's address and quantity come first, then the write's, then a byte count, so the data
    // starts at body[9]. Both spans are checked, so a failing address in either one stops the
    // whole request, but only the written part is recorded.
    case MODBUS_FC_WRITE_AND_READ_REGISTERS: {
      const int write_address = length > offset + 6 ? word_at(body + 4) : 0;
      const int write_count = length > offset + 8 ? word_at(body + 6) : 0;
      if (quantity_fits(count, MODBUS_MAX_WR_READ_REGISTERS) &&
          quantity_fits(write_count, MODBUS_MAX_WR_WRITE_REGISTERS) && length >= offset + 10 + 2 * write_count) {
        spans.push_back({Table::kHolding, address, count});
        spans.push_back({Table::kHolding, write_address, write_count});
        std::vector<uint16_t> words;
        for (int i = 0; i < write_count; ++i) words.push_back(static_cast<uint16_t>(word_at(body + 9 + 2 * i)));
        record(Table::kHolding, write_address, std::move(words));
      }
      break;
    }
    default:
      break;
  }
  // Silence wins over an exception, an exception over the map.
  int exception = 0;
  bool silent = false;
  for (const Span& span : spans) {
    for (const Range& range : ranges_) {
      // Both ends are inclusive: a request for 5 addresses from 10 covers 10 to 14, so it meets a
      // range 14..20 but not 15..20.
      if (range.table != span.table || range.last < span.first || range.first > span.first + span.count - 1) continue;
      silent = silent || range.code == 0;
      if (exception == 0) exception = range.code;
    }
  }
  {
    // Locked because fail_for_now() and answer_again() may run meanwhile. A code already found in
    // ranges_ stays in force, since only an exception of 0 is replaced.
    std::lock_guard<std::mutex> guard(lock_);
    for (const Span& span : spans) {
      if (failing_.empty()) break;
      // The map is ordered by table, then address, so starting at the lower bound visits just the
      // failing addresses inside the span, and the first non-zero code in address order counts.
      for (auto it = failing_.lower_bound({span.table, span.first});
           it != failing_.end() && it->first.first == span.table && it->first.second < span.first + span.count; ++it) {
        silent = silent || it->second == 0;
        if (exception == 0) exception = it->second;
      }
    }
  }
  // One address that is not held refuses the whole request: two registers from 65535 get exception
  // 2, as 65536 is never held. Without spans nothing is checked here, and libmodbus answers.
  if (exception == 0 && !silent) {
    for (const Span& span : spans) {
      for (int at = span.first; at < span.first + span.count && exception == 0; ++at) {
        if (!holds(span.table, at)) exception = MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
      }
    }
  }
  // Recorded before any answer goes out, so that a client that has the answer sees the write.
  if (write) {
    // Refused and unanswered writes are recorded as well, with `applied` false.
    write->applied = !silent && exception == 0;
    std::lock_guard<std::mutex> guard(lock_);
    writes_.push_back(*write);
  }
  if (silent) return;
  // Counted before it goes out, so that a client that has the answer sees the count.
  if (!broadcast) ++answers_;
  // Remembered because a trickled answer is first diverted into the socket pair.
  const int client = modbus_get_socket(context);
  const bool trickling = trickle_.count() > 0;
  if (trickling) modbus_set_socket(context, answer_pair_[0]);
  int sent = 0;
  if (exception != 0) {
    if (!broadcast) sent = modbus_reply_exception(context, request, static_cast<unsigned>(exception));
  } else {
    // modbus_reply() both carries out a write and reads the values to answer with, so the lock
    // keeps set() and values() from meeting it half done. It is released before any trickling,
    // which may take long.
    std::lock_guard<std::mutex> guard(lock_);
    sent = modbus_reply(context, request, length, static_cast<modbus_mapping_t*>(mapping_));
  }
  if (trickling) {
    modbus_set_socket(context, client);
    trickle_answer(client);
  }
  // Takes the count back when nothing went out. For a trickled answer `sent` is what reached the
  // socket pair, so one that the client gets only in part still counts.
  if (!broadcast && sent <= 0) --answers_;
}

// The answer lies complete in the pair by now, so the receive need not wait; if libmodbus wrote
// none, it fails at once and the loop sends nothing. No other client is served until this returns.
void ModbusSlave::trickle_answer(int client) {
  uint8_t answer[MODBUS_MAX_ADU_LENGTH];
  const ssize_t length = ::recv(answer_pair_[1], answer, sizeof answer, MSG_DONTWAIT);
  for (ssize_t i = 0; i < length; ++i) {
    if (i > 0) {
      // Waits out the interval, unless the slave stops or the client sends again or goes.
      pollfd wake[] = {{stop_pipe_[0], POLLIN, 0}, {client, POLLIN | POLLRDHUP, 0}};
      // Only 0, the full interval gone by without an event, lets the next byte go. An answer of 9
      // bytes at 50 ms thus takes 8 waits, 400 ms in all. An event or an error drops the rest of
      // the answer.
      if (::poll(wake, 2, static_cast<int>(trickle_.count())) != 0) return;
    }
    // On a connection that the client has closed, MSG_NOSIGNAL makes send() return an error
    // instead of raising SIGPIPE, which would by default end the process.
    const ssize_t sent = transport_ == Transport::kTcp ? ::send(client, answer + i, 1, MSG_NOSIGNAL)
                                                       : ::write(client, answer + i, 1);
    if (sent != 1) return;
  }
}

// The port is free only at the time of the call; nothing reserves it afterwards.
int ModbusSlave::port_of_a_device_that_is_gone() {
  // A port the system hands out, given back at once: nothing listens there.
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  if (probe < 0 || ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    const std::runtime_error error = failure("no free port on 127.0.0.1");
    if (probe >= 0) ::close(probe);
    throw error;
  }
  ::close(probe);
  return ntohs(address.sin_port);
}

// May be called when nothing was started, or repeatedly: the thread is then not joinable, and
// close_all() skips descriptors already at -1.
void ModbusSlave::stop() {
  if (thread_.joinable()) {
    const char byte = 1;
    (void)!::write(stop_pipe_[1], &byte, 1);
    // The join has to come before close_all(), because the thread uses the context and descriptors
    // until it returns.
    thread_.join();
  }
  // Read now, because close_all() resets listener_ to -1.
  const bool was_listening = listener_ >= 0;
  if (was_listening) {
    // Closed at once, as a device that is switched off: no connection waits out its close on the
    // port, which hold_port() then binds alone.
    const linger abort{1, 0};
    for (int fd : connections_) ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  close_all();
  // Only after close_all(): while the listener is open, it still has the port.
  if (was_listening) hold_port();
}

// Binds the port of the last start without listening on it, so clients are refused as by a device
// that is off, while the port stays reserved until start() or the destructor closes the socket.
void ModbusSlave::hold_port() {
  held_port_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(port_);
  // Without SO_REUSEADDR: no other socket may bind the port, and the system gives it to no
  // other program's listener or connection.
  if (held_port_ >= 0 && ::bind(held_port_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(held_port_);  // not held: a restart on the port may then find it taken
    held_port_ = -1;
  }
}

// Serves both stop() and a start() that failed half way, so any of the descriptors may be
// unopened. It must not run while the serving thread does.
void ModbusSlave::close_all() {
  if (context_ != nullptr) {
    modbus_free(static_cast<modbus_t*>(context_));  // frees only: the descriptors are closed below
    context_ = nullptr;
  }
  for (int fd : connections_) ::close(fd);
  connections_.clear();
  // A descriptor added to the class has to be listed here as well, or each stop would leak it.
  // Setting it to -1 keeps a second call from closing a number that the system has since given to
  // something else.
  for (int* fd : {&listener_, &master_, &terminal_, &stop_pipe_[0], &stop_pipe_[1], &answer_pair_[0],
                  &answer_pair_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

}  // namespace panelsim::scenario
