// The entry point of panelsim-serve.so, the module of `panelsim serve` (serve_module.h).
#include <exception>
#include <stdexcept>

#include "panelsim/cli/serve_module.h"

extern "C" __attribute__((visibility("default"))) void panelsim_serve_main(panelsim::ServeCall* call) {
  try {
    call->status = panelsim::serve_command(*call->arguments, *call->out, *call->err);
  } catch (const std::invalid_argument& error) {
    *call->err << "panelsim: " << error.what() << "\n";
    call->status = 2;
  } catch (const std::exception& error) {
    *call->err << "panelsim: " << error.what() << "\n";
    call->status = 1;
  }
}
