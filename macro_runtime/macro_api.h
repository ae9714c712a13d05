#ifndef MACRO_RUNTIME_MACRO_API_H
#define MACRO_RUNTIME_MACRO_API_H

// Everything a macro body uses: the HostCall, the globals, the shared records and the API
// functions. Usable from C (C11) and C++.
//
// Results, by group: _GetMem, _SetMem and the setters 1 / 0 / -4; getters the value read;
// _ByteOrder and the service and canvas wrappers the runtime's answer; the database wrappers the
// error word after the request; GetError the error word. No function clears g_Errno.

#include "canvas_records.h"
#include "commands.h"
#include "device.h"
#include "graphics.h"
#include "host_call.h"
#include "host_services.h"
#include "record_layout.h"
#include "service_records.h"
#include "variable_access.h"
#include "variable_records.h"

#endif
