#ifndef PANELSIM_IO_LINE_SETTINGS_H
#define PANELSIM_IO_LINE_SETTINGS_H

// The words of "SetComParam" as termios settings of a serial line or pseudo-terminal.

#include <cstdint>

#include <termios.h>

#include "panelsim/errors/error_codes.h"

namespace panelsim {

// Values of LineSettings::parity and ::flow.
enum : int32_t { kParityNone = 0, kParityOdd = 1, kParityEven = 2 };
enum : int32_t { kFlowNone = 0, kFlowHardware = 1, kFlowSoftware = 2 };

struct LineSettings {
  int32_t baud = 9600;   // bits per second, one of the standard rates (50 to 4000000)
  int32_t data_bits = 8; // 5 to 8
  int32_t parity = kParityNone;
  int32_t stop_bits = 1; // 1 or 2
  int32_t flow = kFlowNone;
};

// Puts `settings` into `line` on top of raw mode (no echo, no line editing, no translation).
// Returns kPortBadSetting for a value that is not offered, else kOk; `line` is then unchanged.
ErrorCode to_termios(const LineSettings& settings, termios* line);

// Raw mode with `settings` applied to the terminal `fd`. Returns kPortBadSetting for a value not
// offered or a rate the device did not take, kPortUnavailable when the device fails. A framing
// that the device cannot do is adapted by its driver (a pseudo-terminal keeps 8 bits, no parity).
ErrorCode apply_line_settings(int fd, const LineSettings& settings);

// Raw mode only, keeping the line's speed and framing: what a port gets when it opens.
bool make_raw(int fd);

}  // namespace panelsim

#endif
