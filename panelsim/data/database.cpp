#include "panelsim/data/database.h"

#include "macro_runtime/commands.h"
#include "panelsim/errors/error_codes.h"
#include "panelsim/dispatch/run_stop.h"
#include "panelsim/dispatch/trace.h"
#include "panelsim/services/io_config.h"
#include "panelsim/services/project_paths.h"
#include "panelsim/dispatch/record_words.h"
#include "panelsim/data/sql_parameters.h"
#include "macro_runtime/service_records.h"

namespace panelsim {
namespace {

using record_words::address;
using record_words::record;
using record_words::set_error;

// How long a request waits for another program that holds the file locked.
constexpr int kBusyTimeoutMs = 2000;
constexpr char kTextSavepoint[] = "macro_text";
// SQLite's virtual-machine steps between two looks at the clock: some microseconds.
constexpr int kStepsPerTimeCheck = 1000;

int prepare(sqlite3* db, const char* text, SqliteStatement* statement, const char** rest) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db, text, -1, &raw, rest);
  statement->reset(raw);
  return rc;
}

// True when `text` holds a statement, not only blanks and comments. A statement that does not
// compile (yet: it may name a table that an earlier statement creates) counts as one.
bool holds_statement(sqlite3* db, const char* text) {
  SqliteStatement statement;
  const char* rest = nullptr;
  const int rc = prepare(db, text, &statement, &rest);
  return rc != SQLITE_OK || statement != nullptr;
}

int run_to_end(sqlite3_stmt* statement) {
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
  }
  return rc;
}

// SQLite's authorizer, told of every statement while it compiles: notes in `*flag` one that
// begins, ends or names a transaction (BEGIN, COMMIT, END, ROLLBACK, SAVEPOINT, RELEASE).
int note_transaction_control(void* flag, int action, const char*, const char*, const char*,
                             const char*) {
  if (action == SQLITE_TRANSACTION || action == SQLITE_SAVEPOINT) *static_cast<bool*>(flag) = true;
  return SQLITE_OK;
}

void exec(sqlite3* db, const std::string& sql) { sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

}  // namespace

DatabaseService::DatabaseService(const ServiceContext& context)
    : context_(context),
      path_(data_file_path(context, "database", kDatabaseKeys, "path", ".sqlite")) {
  const toml::table* section = io_config::section(context.project, "database");
  const KeyRows keys = kDatabaseKeys;
  max_time_ms_ = io_config::integer(section, "database", keys["max_time_ms"]);
  max_result_bytes_ = static_cast<size_t>(io_config::integer(section, "database", keys["max_result_bytes"]));
}

void DatabaseService::register_commands(CommandTable& table) {
  table.add<kSqlCmd, &DatabaseService::sql_cmd>(this);
  table.add<kSqlCmdEx, &DatabaseService::sql_cmd_ex>(this);
  table.add<kSqlSelect, &DatabaseService::sql_select>(this);
  table.add<kSqlSelectEx, &DatabaseService::sql_select_ex>(this);
  table.add<kSqlFree, &DatabaseService::free_table>(this);
}

sqlite3* DatabaseService::connection(const Request& request) {
  if (db_) return db_.get();
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path_.string().c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  SqliteConnection db(raw);
  if (rc != SQLITE_OK) {
    const std::string message = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    context_.console << "database: cannot open " << path_.string() << ": " << message << "\n";
    context_.trace.annotate("sql_error", message);
    set_error(request, kSqlOpenFailed);
    return nullptr;  // the next request tries again
  }
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  sqlite3_set_authorizer(db.get(), &note_transaction_control, &compiled_transaction_control_);
  sqlite3_progress_handler(db.get(), kStepsPerTimeCheck, &DatabaseService::on_progress, this);
  // Declared foreign keys are enforced, as a macro writer who declares them expects.
  exec(db.get(), "PRAGMA foreign_keys = ON");
  db_ = std::move(db);
  return db_.get();
}

void DatabaseService::start_clock() {
  stopped_by_ = StopCause::kNone;
  deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_time_ms_);
  clock_running_ = true;
}

int DatabaseService::on_progress(void* self) {
  auto& service = *static_cast<DatabaseService*>(self);
  if (!service.clock_running_) return 0;
  if (run_stop_requested()) {
    service.stopped_by_ = StopCause::kRunStop;
  } else if (std::chrono::steady_clock::now() >= service.deadline_) {
    service.stopped_by_ = StopCause::kTimeLimit;
  } else {
    return 0;
  }
  return 1;  // SQLite ends the statement with SQLITE_INTERRUPT
}

int DatabaseService::fail_sql(const Request& request, int rc, int32_t code_if_error) {
  if ((rc & 0xff) == SQLITE_INTERRUPT && stopped_by_ != StopCause::kNone) {
    context_.trace.annotate("sql_error", stopped_by_ == StopCause::kRunStop
                                             ? "stopped: the run is being stopped"
                                             : "stopped: ran longer than max_time_ms (" +
                                                   std::to_string(max_time_ms_) + " ms)");
    set_error(request, kSqlTimeLimit);
    return kRequestFailed;
  }
  context_.trace.annotate("sql_error", db_ ? sqlite3_errmsg(db_.get()) : sqlite3_errstr(rc));
  int32_t code = kSqlFailed;
  switch (rc & 0xff) {
    case SQLITE_CONSTRAINT: code = kSqlConstraint; break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: code = kSqlBusy; break;
    case SQLITE_ERROR: code = code_if_error; break;
    default: break;
  }
  set_error(request, code);
  return kRequestFailed;
}

int DatabaseService::command(const Request& request, bool with_parameters) {
  const SqlCmdParam& words = record<SqlCmdParam>(request);
  const char* sql = address<const char>(words.arg[0]);
  int32_t* changes_out = with_parameters ? nullptr : address<int32_t>(words.arg[1]);
  const char* const* values = with_parameters ? address<const char* const>(words.arg[1]) : nullptr;
  if (sql == nullptr) {
    set_error(request, kBadArgument);
    return kRequestFailed;
  }
  if (changes_out != nullptr) *changes_out = 0;
  context_.trace.annotate("sql", sql);
  sqlite3* db = connection(request);
  if (db == nullptr) return kRequestFailed;

  const sqlite3_int64 changes_before = sqlite3_total_changes64(db);
  SqliteStatement statement;
  const char* rest = nullptr;
  int rc = prepare_next(db, sql, &statement, &rest);
  if (rc != SQLITE_OK) return fail_sql(request, rc, kSqlBadText);
  if (statement == nullptr) {
    context_.trace.annotate("sql_error", "the text holds no statement");
    set_error(request, kSqlBadText);
    return kRequestFailed;
  }
  const bool several = holds_statement(db, rest);
  if (with_parameters) {
    if (several) {
      set_error(request, kSqlOneStatement);
      return kRequestFailed;
    }
    if (!bind_text_parameters(statement.get(), values)) {
      set_error(request, kSqlParameters);
      return kRequestFailed;
    }
  }
  // holds_statement() has compiled the second statement too: the flag covers both.
  if (several && refuse_transaction_control(request)) return kRequestFailed;
  const ClockGuard clock(*this);
  if (!several) {
    rc = run_to_end(statement.get());
    if (rc != SQLITE_DONE) return fail_sql(request, rc, kSqlFailed);
  } else if (!run_whole_text(request, db, std::move(statement), rest)) {
    return kRequestFailed;
  }
  const auto changes = static_cast<int32_t>(sqlite3_total_changes64(db) - changes_before);
  if (changes_out != nullptr) *changes_out = changes;
  context_.trace.annotate_json("changes", std::to_string(changes));
  return 1;
}

int DatabaseService::prepare_next(sqlite3* db, const char* text, SqliteStatement* statement,
                                  const char** rest) {
  compiled_transaction_control_ = false;
  return prepare(db, text, statement, rest);
}

bool DatabaseService::refuse_transaction_control(const Request& request) {
  if (!compiled_transaction_control_) return false;
  context_.trace.annotate("sql_error",
                          "a transaction statement must be the only statement of its text");
  set_error(request, kSqlOneStatement);
  return true;
}

bool DatabaseService::run_whole_text(const Request& request, sqlite3* db,
                                     SqliteStatement statement, const char* rest) {
  // Nested in a transaction that the macro opened, too: the savepoint undoes only this text.
  exec(db, std::string("SAVEPOINT ") + kTextSavepoint);
  const auto undo = [&] {
    stop_clock();  // the undoing must not be cut short
    if (sqlite3_get_autocommit(db) == 0) {  // else SQLite has rolled back already
      exec(db, std::string("ROLLBACK TO ") + kTextSavepoint + "; RELEASE " + kTextSavepoint);
    }
    return false;
  };
  const auto fail = [&](int rc, int32_t code_if_error) {
    fail_sql(request, rc, code_if_error);
    return undo();
  };
  while (statement != nullptr) {
    int rc = run_to_end(statement.get());
    if (rc != SQLITE_DONE) return fail(rc, kSqlFailed);
    statement.reset();
    rc = prepare_next(db, rest, &statement, &rest);
    if (rc != SQLITE_OK) return fail(rc, kSqlBadText);
    if (refuse_transaction_control(request)) return undo();
  }
  const int rc = sqlite3_exec(db, (std::string("RELEASE ") + kTextSavepoint).c_str(), nullptr,
                              nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(rc, kSqlFailed);
  return true;
}

int DatabaseService::fail_result_size(const Request& request, int fill_rc) {
  context_.trace.annotate(
      "sql_error", fill_rc == ResultTable::kNoAddresses
                       ? std::string("no address space left for result tables")
                       : "the result tables would hold more than max_result_bytes (" +
                             std::to_string(max_result_bytes_) + " bytes; " +
                             std::to_string(live_bytes_) + " held by live tables)");
  set_error(request, kSqlResultSize);
  return kRequestFailed;
}

int DatabaseService::select(const Request& request, bool with_parameters) {
  const SqlSelectParam& words = record<SqlSelectParam>(request);
  const char* sql = address<const char>(words.arg[0]);
  auto* handle_out = address<MacroWord>(words.arg[1]);
  auto* rows_out = address<int32_t>(words.arg[2]);
  auto* columns_out = address<int32_t>(words.arg[3]);
  const char* const* values = with_parameters ? address<const char* const>(words.arg[4]) : nullptr;
  // The plain command keeps word 5 at 0, so that it can gain a meaning later.
  if (sql == nullptr || handle_out == nullptr || (!with_parameters && words.arg[4] != 0)) {
    set_error(request, kBadArgument);
    return kRequestFailed;
  }
  *handle_out = 0;
  if (rows_out != nullptr) *rows_out = 0;
  if (columns_out != nullptr) *columns_out = 0;
  context_.trace.annotate("sql", sql);
  if (tables_.size() >= kMaxLiveTables) {
    set_error(request, kSqlTableLimit);
    return kRequestFailed;
  }
  sqlite3* db = connection(request);
  if (db == nullptr) return kRequestFailed;

  SqliteStatement statement;
  const char* rest = nullptr;
  const int rc = prepare(db, sql, &statement, &rest);
  if (rc != SQLITE_OK) return fail_sql(request, rc, kSqlBadText);
  if (statement == nullptr) {
    context_.trace.annotate("sql_error", "the text holds no statement");
    set_error(request, kSqlBadText);
    return kRequestFailed;
  }
  if (holds_statement(db, rest)) {
    set_error(request, kSqlOneStatement);
    return kRequestFailed;
  }
  if (with_parameters && !bind_text_parameters(statement.get(), values)) {
    set_error(request, kSqlParameters);
    return kRequestFailed;
  }
  auto table = std::make_unique<ResultTable>(arena_);
  start_clock();
  const int step_rc = table->fill(statement.get(), max_result_bytes_ - live_bytes_);
  stop_clock();
  if (step_rc == ResultTable::kTooLarge || step_rc == ResultTable::kNoAddresses) {
    return fail_result_size(request, step_rc);
  }
  if (step_rc != SQLITE_DONE) return fail_sql(request, step_rc, kSqlFailed);

  const auto handle = reinterpret_cast<uintptr_t>(table->cells());
  *handle_out = static_cast<MacroWord>(handle);
  if (rows_out != nullptr) *rows_out = table->rows();
  if (columns_out != nullptr) *columns_out = table->columns();
  context_.trace.annotate_json("rows", std::to_string(table->rows()));
  live_bytes_ += table->bytes();
  tables_[handle] = LiveTable{std::move(table), request.macro_id != nullptr ? request.macro_id : ""};
  return 1;
}

int DatabaseService::free_table(const Request& request) {
  const auto handle = static_cast<uintptr_t>(record<SqlFreeParam>(request).arg[0]);
  if (handle == 0) return 1;  // like free(NULL): nothing to release
  const auto it = tables_.find(handle);
  if (it == tables_.end()) {  // never handed out, or freed already
    set_error(request, kSqlBadHandle);
    return kRequestFailed;
  }
  live_bytes_ -= it->second.table->bytes();
  tables_.erase(it);
  return 1;
}

void DatabaseService::on_shutdown(std::ostream& report) {
  if (!tables_.empty()) {
    std::map<std::string, size_t> per_macro;
    for (const auto& entry : tables_) ++per_macro[entry.second.macro_id];
    report << "database: released " << tables_.size()
           << " result table(s) that macros left unfreed:";
    for (const auto& [macro, count] : per_macro) report << " " << macro << " (" << count << ")";
    report << "\n";
    tables_.clear();
    live_bytes_ = 0;
  }
  if (db_ && sqlite3_get_autocommit(db_.get()) == 0) {
    report << "database: rolled back a transaction that macros left open\n";
    exec(db_.get(), "ROLLBACK");
  }
  db_.reset();
}

}  // namespace panelsim
