#ifndef PANELSIM_DATA_RETENTIVE_STORE_H
#define PANELSIM_DATA_RETENTIVE_STORE_H

// Keeps the register areas marked `retentive = true` across simulator runs, in a SQLite state
// file: by default "<project name>.state.sqlite" beside the project file, or
// `[retentive] state_file`. At start the stored bytes replace the areas' initial values; after
// every top-level macro run all retentive areas are written in one transaction, so a simulator
// that is killed keeps the state of its last completed run. Rows of areas that the project no
// longer marks retentive stay in the file untouched. One session at a time owns the file: a
// second session on it is refused at start (the file is locked while the first lives), as its
// commits would replace those of the first. The service serves no command.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "panelsim/dispatch/service.h"
#include "panelsim/data/file_lock.h"
#include "panelsim/data/sqlite_handle.h"

namespace panelsim {

// The state file cannot be opened, is in use by another session, is no state file, or cannot be
// read. The simulator stops
// rather than overwrite a file it does not understand.
class StateFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RetentiveStore : public Service {
 public:
  // Opens (or creates) the state file and loads it into the retentive areas; does nothing when
  // no area is retentive. Throws StateFileError, or ProjectError for a malformed [retentive].
  explicit RetentiveStore(const ServiceContext& context);

  void register_commands(CommandTable& table) override { (void)table; }
  // Commits every retentive area, atomically. A failure is reported on the console; the
  // previous state stays in the file.
  void on_run_end() override;
  void on_shutdown(std::ostream& report) override;

  bool active() const { return db_ != nullptr; }
  const std::filesystem::path& state_file() const { return path_; }
  // Top-level runs committed to the file so far, over all simulator runs.
  int64_t completed_runs() const { return completed_runs_; }

 private:
  void lock();
  void open();
  void load();
  bool commit();

  const ServiceContext& context_;
  std::filesystem::path path_;
  FileLock lock_;  // before db_: released after the connection is closed
  SqliteConnection db_;
  SqliteStatement save_area_;
  SqliteStatement save_runs_;
  int64_t completed_runs_ = 0;
  int64_t saved_runs_ = 0;  // by this session
  bool last_save_ok_ = true;
  std::string last_error_;
};

}  // namespace panelsim

#endif
