// Must not compile: the library's private headers are not on a macro's include path.
#include "src/request.h"

extern "C" int _macro_main(HostCall host) { return host == nullptr; }
