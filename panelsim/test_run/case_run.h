#ifndef PANELSIM_TEST_RUN_CASE_RUN_H
#define PANELSIM_TEST_RUN_CASE_RUN_H

// One case, in this process: an empty working folder, a fresh session of the project, what the
// case gives, its peers, its runs, then its expectations. The runner calls this in a child
// process, so that a crash or a hang ends only the case. The working folder becomes the case's
// folder when the case did not pass, when every case keeps its folder (--keep-all), or when the
// case left files there other than those it was given, as it was given them; otherwise it is
// emptied for the next case.

#include <unistd.h>

#include <cstdint>
#include <filesystem>

#include "panelsim/project/project_file.h"
#include "panelsim/project/run_limits.h"
#include "panelsim/plugins/resident_plugins.h"
#include "panelsim/case_pool/case_process.h"
#include "panelsim/partners/modbus_write_watch.h"
#include "panelsim/case_pool/working_folder.h"
#include "panelsim/scenario/case_report.h"
#include "panelsim/scenario/scenario.h"
#include "panelsim/triggers/scheduler.h"

namespace panelsim::scenario {

// The file in a case's folder that holds its trace.
inline constexpr char kTraceFileName[] = "trace.jsonl";

struct CaseSettings {
  WorkingFolder* working = nullptr;   // where the case runs; its data files live here
  std::filesystem::path folder;       // the case's folder, when it keeps what it left
  std::filesystem::path plugin_dir;   // empty: the project's
  bool update_golden = false;
  std::filesystem::path golden_writes;  // the run's notes of who wrote which golden (golden.h)
  PhaseMark* phase = nullptr;         // null: not marked
  ResidentPlugins* resident_plugins = nullptr;  // the case's process keeps its plug-ins loaded
  bool keep_all = false;  // every case keeps its folder and trace; false: only as above
  int console_fd = STDOUT_FILENO;  // where the session's console goes as it is written (standard output)
  // A caller in this process that follows a case of steps as it runs (panelsim replay): its runs,
  // and the writes of its Modbus devices with their times. Null: none.
  triggers::RunObserver* run_watch = nullptr;
  ModbusWriteListener* write_watch = nullptr;
};

// The run limits that the case sets itself (`run.timeout_ms`), named for the stop message; they
// replace the project's [run] ones (project/run_limits.h).
RunLimitSettings case_run_limits(const Case& c);

// `project` as load_project read it, with an absolute folder. The macro's own crash or hang is
// not contained here; everything else becomes the report.
CaseReport run_case(const Project& project, const Case& c, const CaseSettings& settings);

}  // namespace panelsim::scenario

#endif
