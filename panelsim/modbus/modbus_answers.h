#ifndef PANELSIM_MODBUS_ANSWERS_H
#define PANELSIM_MODBUS_ANSWERS_H

// What a failed Modbus request means for the macro that made it: libmodbus's errno after a
// failed call, as one of the error table's Modbus codes (panelsim/dispatch/error_codes.h, 80-99).

#include <cstdint>

namespace panelsim {

// The error code of a request that failed with errno `error`.
int32_t modbus_error_code(int error);

// Whether a request that failed so leaves the connection unusable (it is closed, and the next
// request opens it again): the connection is lost, or an answer may still be on its way and would
// be taken for the next one's.
bool modbus_error_closes_connection(int error);

}  // namespace panelsim

#endif
