/*
 * Connects the options of the serve command to the serve layer and supplies the code that closes a
 * session. The settings carry the project, the address and a recorder that may be null. The
 * callback finishes the recording, prints the shared trigger summary and turns the verdict into
 * the exit code.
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
  const bool virtual_time = arguments.virtual_time;
  // Made before anything runs: a file that cannot be made is a mistake of the command line.
  SessionRecording recording(arguments.record, {"serve", arguments.project, virtual_time, {}}, err);
  // The settings hold a bare pointer; `recording` owns the recorder and lives until serve() has
  // returned.
  settings.live.recorder = recording.recorder();
  return serve::serve(
      settings,
      [virtual_time, &recording](Simulator& simulator, const triggers::Scheduler& scheduler,
                                 const SessionEvents& earlier, std::ostream& summary) {
        // The recorder is finished before verdict() is asked, so that a failure in writing the
        // last lines still counts.
        if (recording.recorder() != nullptr) recording.recorder()->finish();
        const TriggeredOutcome done = finish_triggered_session(simulator, scheduler, virtual_time, earlier, summary,
                                                                  /*interrupt_is_the_end=*/true);
        const ExitStatus status = recording.verdict(done.status, summary);
        print_exit_status(summary, status);
        return exit_code(status);
      },
      out, err);
}

}  // namespace panelsim
