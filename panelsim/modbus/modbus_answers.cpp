/*
 * Translates failures between libmodbus's errno, the error table and Modbus exception numbers, and
 * decides which of them cost the connection. The first two mappings are not exact inverses,
 * because several errors share one code.
 */
#include "panelsim/modbus/modbus_answers.h"

#include <cerrno>

#include <modbus/modbus.h>

#include "panelsim/errors/error_codes.h"

namespace panelsim {

int32_t modbus_error_code(int error) {
  switch (error) {
    case ETIMEDOUT: return kModbusTimeout;
    case EMBXILFUN: return kModbusIllegalFunction;
    case EMBXILADD: return kModbusIllegalAddress;
    case EMBXILVAL: return kModbusIllegalValue;
    case EMBXSFAIL: return kModbusDeviceFailure;
    case EMBXACK: return kModbusAcknowledge;
    case EMBXSBUSY: return kModbusDeviceBusy;
    case EMBXNACK:
    case EMBXMEMPAR:
    case EMBUNKEXC:
    case EMBBADEXC: return kModbusOtherException;  // a code above 11, or one libmodbus cannot read
    case EMBXGPATH: return kModbusGatewayPath;
    case EMBXGTAR: return kModbusGatewayTarget;
    case EMBBADSLAVE: return kModbusWrongAnswerer;
    case EMBBADCRC:
    case EMBBADDATA:
    case EMBMDATA: return kModbusBadAnswer;
    // libmodbus numbers an exception MODBUS_ENOBASE plus its code, so 9 lands below EMBXGTAR (the
    // base plus 11), while errors of the system fall outside that range.
    default:
      // Exception 9, which Modbus leaves undefined, has no name of its own in libmodbus.
      if (error > MODBUS_ENOBASE && error < EMBXGTAR) return kModbusOtherException;
      return kModbusNoConnection;  // the system's errors of the connection itself
  }
}

// A shared code comes back as its representative: a memory parity error, exception 8, becomes
// kModbusOtherException above and 7 here.
int modbus_exception_for(int32_t code) {
  switch (code) {
    case kModbusIllegalFunction: return 1;
    case kModbusIllegalAddress: return 2;
    case kModbusIllegalValue: return 3;
    case kModbusDeviceFailure: return 4;
    case kModbusAcknowledge: return 5;
    case kModbusDeviceBusy: return 6;
    case kModbusOtherException: return 7;
    case kModbusGatewayPath: return 10;
    case kModbusGatewayTarget: return 11;
    default: return 0;
  }
}

// Exception codes are left out: such an answer arrived whole, so the next request can use the same
// connection.
bool modbus_failure_closes_connection(int32_t code) {
  return code == kModbusNoConnection || code == kModbusTimeout || code == kModbusBadAnswer ||
         code == kModbusWrongAnswerer;
}

}  // namespace panelsim
