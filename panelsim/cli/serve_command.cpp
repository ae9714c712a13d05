/*
 * Copies the command's arguments into the server's settings and leaves the serving to
 * serve::serve. Two callbacks tie it to the summary code: one prints the record so far, the other
 * closes a session, prints its exit status and returns the code.
 */
#include "panelsim/cli/serve_command.h"

#include "panelsim/cli/run_triggers.h"
#include "panelsim/cli/summary.h"
#include "panelsim/serve/serve.h"

namespace panelsim {

int serve_command(const ServeArguments& arguments, std::ostream& out, std::ostream& err) {
  serve::ServeSettings settings;
  settings.live.project = arguments.project;
  settings.live.plugin_dir = arguments.plugin_dir;
  settings.live.virtual_time = arguments.virtual_time;
  settings.live.print_record = print_triggered_record;
  settings.bind = arguments.bind;
  settings.port = arguments.port;
  // A copy for the lambda, which then holds no reference to the arguments.
  const bool virtual_time = arguments.virtual_time;
  return serve::serve(
      settings,
      [virtual_time](Simulator& simulator, const triggers::Scheduler& scheduler, const SessionEvents& earlier,
                     std::ostream& summary) {
        const TriggeredOutcome done = finish_triggered_session(simulator, scheduler, virtual_time, earlier, summary,
                                                                  /*interrupt_is_the_end=*/true);
        print_exit_status(summary, done.status);
        return exit_code(done.status);
      },
      out, err);
}

}  // namespace panelsim
