#ifndef PANELSIM_SERVICES_DATABASE_H
#define PANELSIM_SERVICES_DATABASE_H

// "SqlCmd", "SqlCmdEx", "SqlSelect", "SqlSelectEx" and "SqlFree" on an embedded SQLite database:
// by default "<project name>.sqlite" beside the project file, or `[database] path`. The file is
// opened at the first request. Every request writes the error word: 0 on success, a code of
// error_codes.h (20-29, or 5 for a bad argument) on failure; the answer is 1 or 0. The meaning of
// every word is on the reference page docs/host-services.md.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>

#include "panelsim/core/service.h"
#include "panelsim/services/result_table.h"
#include "panelsim/services/sqlite_handle.h"

namespace panelsim {

class DatabaseService : public Service {
 public:
  // Result tables that may be alive at once; a macro that never frees them fails here, not
  // by exhausting memory.
  static constexpr size_t kMaxLiveTables = 1024;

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
  // Fails the request with the code for SQLite's `rc`, noting SQLite's message in the trace.
  int fail_sql(const Request& request, int rc, int32_t code_if_error);

  const ServiceContext& context_;
  std::filesystem::path path_;
  SqliteConnection db_;
  std::map<uintptr_t, LiveTable> tables_;  // by the address handed out as the handle
  // Handles of freed tables. The memory is used again, but a handle is never handed out twice,
  // so that a stale handle fails instead of reaching a later table.
  std::set<uintptr_t> retired_;
};

}  // namespace panelsim

#endif
