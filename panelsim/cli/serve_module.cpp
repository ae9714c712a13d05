// The entry point of the serve module (serve_module.h).
#include <exception>
#include <stdexcept>

#include "panelsim/cli/serve_module.h"

// Turns standard exceptions into a message and a status. std::invalid_argument, status 2, is
// caught first because the std::exception handler, status 1, would match it too.
PANELSIM_OWN_MODULE_ENTRY(panelsim::ServeCall* call) {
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
