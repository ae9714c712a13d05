#ifndef PANELSIM_DATA_DATABASE_H
#define PANELSIM_DATA_DATABASE_H

// "SqlCmd", "SqlCmdEx", "SqlSelect", "SqlSelectEx" and "SqlFree" on an embedded SQLite database:
// by default "<project name>.sqlite" beside the project file, or `[database] path`. The file is
// opened at the first request. Every request writes the error word: 0 on success, a code of
// error_codes.h (20-29 or 70, or 5 for a bad argument) on failure; the answer is 1 or 0. The
// meaning of every word is on the reference page docs/host-services.md.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "panelsim/dispatch/service.h"
#include "panelsim/data/address_arena.h"
#include "panelsim/data/result_table.h"
#include "panelsim/services/service_keys.h"
#include "panelsim/data/sqlite_handle.h"

namespace panelsim {

class DatabaseService : public Service {
 public:
  // Result tables that may be alive at once; a macro that never frees them fails here, not
  // by exhausting memory.
  static constexpr size_t kMaxLiveTables = 1024;
  // How long one request's SQL may run, in ms ([database] max_time_ms, service_keys.h); beyond
  // it, or when the run is being stopped, the statement ends with code 29.
  static constexpr int64_t kDefaultMaxTimeMs = default_of(kDatabaseKeys, "max_time_ms");
  // The bytes that the live result tables may hold together (their cell pointers and texts;
  // [database] max_result_bytes); a query beyond it fails with code 70.
  static constexpr int64_t kDefaultMaxResultBytes = default_of(kDatabaseKeys, "max_result_bytes");

  // Throws ProjectError for a malformed [database] section.
  explicit DatabaseService(const ServiceContext& context);

  void register_commands(CommandTable& table) override;
  // Releases the result tables that macros left unfreed and names them on `report`.
  void on_shutdown(std::ostream& report) override;

  const std::filesystem::path& path() const { return path_; }
  size_t live_tables() const { return tables_.size(); }

 private:
  struct LiveTable {
    std::unique_ptr<ResultTable> table;
    std::string macro_id;
  };

  enum class StopCause { kNone, kTimeLimit, kRunStop };
  // Runs the request's time limit from now until stop_clock(): SQLite's progress handler then
  // interrupts a statement that runs past it, or that runs while the run is being stopped.
  void start_clock();
  void stop_clock() { clock_running_ = false; }
  static int on_progress(void* self);
  struct ClockGuard {
    explicit ClockGuard(DatabaseService& owner) : service(owner) { service.start_clock(); }
    ~ClockGuard() { service.stop_clock(); }
    DatabaseService& service;
  };

  // A success leaves the error word to the dispatcher, which writes 0 for these commands.
  int sql_cmd(const Request& request) { return command(request, false); }
  int sql_cmd_ex(const Request& request) { return command(request, true); }
  int sql_select(const Request& request) { return select(request, false); }
  int sql_select_ex(const Request& request) { return select(request, true); }
  int command(const Request& request, bool with_parameters);
  int select(const Request& request, bool with_parameters);
  int free_table(const Request& request);

  // The open connection, opened at the first request; nullptr (and the error word set) when the
  // file cannot be opened.
  sqlite3* connection(const Request& request);
  // Prepares the next statement of `text` as prepare() does, noting whether it is a transaction
  // statement (in compiled_transaction_control_).
  int prepare_next(sqlite3* db, const char* text, SqliteStatement* statement, const char** rest);
  // Fails the request with code 27 when the statement just compiled is a transaction statement.
  bool refuse_transaction_control(const Request& request);
  // Runs `statement` and every statement after it in `rest` inside one savepoint: the text takes
  // effect whole, or fails and changes nothing. Returns false when it failed (error word set).
  bool run_whole_text(const Request& request, sqlite3* db, SqliteStatement statement,
                      const char* rest);
  // Fails the request with code 70 for a result that fill() refused.
  int fail_result_size(const Request& request, int fill_rc);
  // Fails the request with the code for SQLite's `rc`, noting SQLite's message in the trace.
  int fail_sql(const Request& request, int rc, int32_t code_if_error);

  const ServiceContext& context_;
  std::filesystem::path path_;
  int64_t max_time_ms_ = kDefaultMaxTimeMs;
  std::chrono::steady_clock::time_point deadline_;
  bool clock_running_ = false;
  StopCause stopped_by_ = StopCause::kNone;
  SqliteConnection db_;
  bool compiled_transaction_control_ = false;  // set by SQLite's authorizer, see prepare_next()
  size_t max_result_bytes_ = kDefaultMaxResultBytes;
  // Where the tables' cell arrays lie: an address, and so a handle, is never handed out twice in
  // a session, so that a stale handle fails instead of reaching a later table.
  AddressArena arena_;
  std::map<uintptr_t, LiveTable> tables_;  // by the address handed out as the handle
  size_t live_bytes_ = 0;                  // what the live tables hold together
};

}  // namespace panelsim

#endif
