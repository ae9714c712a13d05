#ifndef PANELSIM_MODBUS_ANSWERS_H
#define PANELSIM_MODBUS_ANSWERS_H

// What a failed Modbus request means for the macro that made it: libmodbus's errno after a
// failed call, as one of the error table's Modbus codes (panelsim/errors/error_codes.h, 80-99).

#include <cstdint>

namespace panelsim {

// The error code of a request that failed with errno `error`.
int32_t modbus_error_code(int error);
// The exception that a device answers for a request to fail with `code`, one of the table's
// exception codes (91-99): 1-6, 7 (which stands for 7, 8, 9 and those above 11), 10, 11; 0 for
// a code that no exception gives.
int modbus_exception_for(int32_t code);

// Whether a request that failed with `code` (an error code of the table) leaves the connection
// unusable (it is closed, and the next request opens it again): the connection is lost, or an
// answer, or the rest of one, may still be on its way and would be taken for the next one's.
bool modbus_failure_closes_connection(int32_t code);

}  // namespace panelsim

#endif
