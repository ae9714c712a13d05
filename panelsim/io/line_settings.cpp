/*
 * Translates numeric line settings into termios flags and puts them on a terminal. to_termios
 * checks and maps the values without touching a device; apply_line_settings wraps it in reading
 * the current state, writing the new one and reading it back. make_raw is the shorter path that
 * sets raw mode alone, and both paths share set_raw.
 */
#include "panelsim/io/line_settings.h"

namespace panelsim {

namespace {

struct Rate {
  int32_t baud;
  speed_t code;
};

constexpr Rate kRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Matches exactly, with no rounding to a near rate: 9600 gives B9600, 9601 gives false and leaves
// `code` as it was.
bool speed_code(int32_t baud, speed_t* code) {
  for (const Rate& rate : kRates) {
    if (rate.baud == baud) {
      *code = rate.code;
      return true;
    }
  }
  return false;
}

tcflag_t size_flag(int32_t data_bits) {
  switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    // Stands for 8 only, because to_termios has refused everything outside 5 to 8 before it calls
    // this.
    default: return CS8;
  }
}

void set_raw(termios* line) {
  ::cfmakeraw(line);
  // CLOCAL ignores the modem control lines, so a cable without carrier detect still works; CREAD
  // enables the receiver.
  line->c_cflag |= CLOCAL | CREAD;
  // Reads come back at once with what is there; the services wait with poll, not in read.
  line->c_cc[VMIN] = 0;
  line->c_cc[VTIME] = 0;
}

}  // namespace

ErrorCode to_termios(const LineSettings& settings, termios* line) {
  speed_t speed = 0;
  // All values are checked before `line` is written. PortService::set_line also relies on the
  // parity range, since it uses parity as an array index.
  if (!speed_code(settings.baud, &speed) || settings.data_bits < 5 || settings.data_bits > 8 ||
      settings.parity < kParityNone || settings.parity > kParityEven ||
      (settings.stop_bits != 1 && settings.stop_bits != 2) || settings.flow < kFlowNone ||
      settings.flow > kFlowSoftware) {
    return kPortBadSetting;
  }
  termios next = *line;
  set_raw(&next);
  // The old bits must go first, because the flags below are only added. cfmakeraw leaves CS8 in
  // the size field, and CS7 added to CS8 would still read as CS8.
  next.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  next.c_cflag |= size_flag(settings.data_bits);
  if (settings.parity != kParityNone) next.c_cflag |= PARENB;
  // PARODD only selects the kind of parity, so even parity is PARENB alone.
  if (settings.parity == kParityOdd) next.c_cflag |= PARODD;
  if (settings.stop_bits == 2) next.c_cflag |= CSTOPB;
  next.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  if (settings.flow == kFlowHardware) next.c_cflag |= CRTSCTS;
  if (settings.flow == kFlowSoftware) next.c_iflag |= IXON | IXOFF;
  ::cfsetispeed(&next, speed);
  ::cfsetospeed(&next, speed);
  *line = next;
  return kOk;
}

ErrorCode apply_line_settings(int fd, const LineSettings& settings) {
  termios line{};
  if (::tcgetattr(fd, &line) != 0) return kPortUnavailable;
  const ErrorCode mapped = to_termios(settings, &line);
  if (mapped != kOk) return mapped;
  if (::tcsetattr(fd, TCSANOW, &line) != 0) return kPortBadSetting;
  // tcsetattr succeeds when any part was taken; a device that kept another rate has refused it.
  // Framing is left to the driver: a pseudo-terminal, for one, always carries 8 bits, no parity.
  termios taken{};
  if (::tcgetattr(fd, &taken) != 0) return kPortUnavailable;
  if (::cfgetospeed(&taken) != ::cfgetospeed(&line)) return kPortBadSetting;
  return kOk;
}

// On false, errno is still that of the failed terminal call; open_pty builds its message from it.
bool make_raw(int fd) {
  termios line{};
  if (::tcgetattr(fd, &line) != 0) return false;
  set_raw(&line);
  return ::tcsetattr(fd, TCSANOW, &line) == 0;
}

}  // namespace panelsim
