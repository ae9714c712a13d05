// The stream that the statically linked Cairo and pixman print their debug messages to (their
// `stderr`, renamed when panelsim/CMakeLists.txt copies their archives): libc's stderr.
#include <cstdio>

extern "C" {
__attribute__((visibility("hidden"))) std::FILE* panelsim_cairo_stderr = nullptr;
}

namespace {
__attribute__((constructor)) void point_at_stderr() { panelsim_cairo_stderr = stderr; }
}  // namespace
