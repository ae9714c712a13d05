#include "panelsim/data/retentive_store.h"

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "panelsim/services/project_paths.h"
#include "panelsim/services/service_keys.h"

namespace panelsim {
namespace {

constexpr int64_t kStateFormat = 1;
constexpr int kBusyTimeoutMs = 5000;

constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS retentive_meta("
    "  key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
    "INSERT OR IGNORE INTO retentive_meta VALUES('format', 1), ('completed_runs', 0);"
    "CREATE TABLE IF NOT EXISTS retentive_area("
    "  name TEXT PRIMARY KEY, element_size INTEGER NOT NULL, element_count INTEGER NOT NULL,"
    "  bytes BLOB NOT NULL);";

std::string runs_text(int64_t runs) {
  return std::to_string(runs) + (runs == 1 ? " completed run" : " completed runs");
}

bool any_retentive(const RegisterBank& registers) {
  return std::any_of(registers.areas().begin(), registers.areas().end(),
                     [](const RegisterArea& area) { return area.retentive; });
}

}  // namespace

RetentiveStore::RetentiveStore(const ServiceContext& context)
    : context_(context),
      path_(data_file_path(context, "retentive", kRetentiveKeys, "state_file", ".state.sqlite")) {
  if (!any_retentive(context.registers)) return;
  open();
  load();
}

void RetentiveStore::lock() {
  if (path_ == ":memory:") return;  // no file that another session could share
  switch (lock_.lock(path_)) {
    case FileLock::Result::kLocked:
      return;
    case FileLock::Result::kHeldElsewhere:
      throw StateFileError("retentive: " + path_.string() +
                           " is in use by another panelsim session; run one session at a time "
                           "on this project, or give each its own [retentive] state_file");
    case FileLock::Result::kFailed:
      throw StateFileError("retentive: cannot lock the state file " + path_.string() + ": " +
                           std::strerror(errno));
  }
}

void RetentiveStore::open() {
  lock();
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path_.string().c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  SqliteConnection db(raw);
  const auto fail = [&](const std::string& what) {
    const std::string message = db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc);
    throw StateFileError("retentive: " + what + " " + path_.string() + ": " + message);
  };
  if (rc != SQLITE_OK) fail("cannot open the state file");
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  // A rollback journal and a full sync: a commit is whole or absent, also after a crash or kill.
  if (sqlite3_exec(db.get(), "PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL;", nullptr,
                   nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(db.get(), kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    fail("cannot use the state file");
  }
  sqlite3_stmt* meta = nullptr;
  if (sqlite3_prepare_v2(db.get(),
                         "SELECT (SELECT value FROM retentive_meta WHERE key = 'format'),"
                         "       (SELECT value FROM retentive_meta WHERE key = 'completed_runs')",
                         -1, &meta, nullptr) != SQLITE_OK) {
    fail("cannot read the state file");
  }
  SqliteStatement meta_statement(meta);
  if (sqlite3_step(meta) != SQLITE_ROW) fail("cannot read the state file");
  if (sqlite3_column_int64(meta, 0) != kStateFormat) {
    throw StateFileError("retentive: " + path_.string() + " has a state format other than " +
                         std::to_string(kStateFormat));
  }
  completed_runs_ = sqlite3_column_int64(meta, 1);

  sqlite3_stmt* save_area = nullptr;
  sqlite3_stmt* save_runs = nullptr;
  if (sqlite3_prepare_v2(db.get(),
                         "INSERT OR REPLACE INTO retentive_area(name, element_size, element_count,"
                         " bytes) VALUES(?1, ?2, ?3, ?4)",
                         -1, &save_area, nullptr) != SQLITE_OK) {
    fail("cannot prepare writes to the state file");
  }
  save_area_.reset(save_area);
  if (sqlite3_prepare_v2(db.get(),
                         "UPDATE retentive_meta SET value = ?1 WHERE key = 'completed_runs'", -1,
                         &save_runs, nullptr) != SQLITE_OK) {
    fail("cannot prepare writes to the state file");
  }
  save_runs_.reset(save_runs);
  db_ = std::move(db);
}

void RetentiveStore::load() {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_.get(),
                         "SELECT element_size, element_count, bytes FROM retentive_area"
                         " WHERE name = ?1",
                         -1, &raw, nullptr) != SQLITE_OK) {
    throw StateFileError("retentive: cannot read " + path_.string() + ": " +
                         sqlite3_errmsg(db_.get()));
  }
  SqliteStatement query(raw);
  std::string loaded, fresh;
  for (RegisterArea& area : context_.registers.areas()) {
    if (!area.retentive) continue;
    sqlite3_reset(raw);
    sqlite3_bind_text(raw, 1, area.name.c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) {  // not stored yet: the initial values stand
      fresh += (fresh.empty() ? "" : ", ") + area.name;
      continue;
    }
    if (rc != SQLITE_ROW) {
      throw StateFileError("retentive: cannot read " + path_.string() + ": " +
                           sqlite3_errmsg(db_.get()));
    }
    const int64_t element_size = sqlite3_column_int64(raw, 0);
    const int64_t element_count = sqlite3_column_int64(raw, 1);
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(raw, 2));
    const auto stored_bytes = static_cast<size_t>(sqlite3_column_bytes(raw, 2));
    if (element_size != area.element_size) {
      // Elements of another size mean other values: nothing of them is taken.
      context_.console << "retentive: area '" << area.name << "' was stored with " << element_size
                       << "-byte elements, the project now has " << area.element_size
                       << "-byte elements: its initial values are used\n";
      continue;
    }
    // Only whole elements that both the stored area and the project's area hold are taken.
    // Counted in 64 bits: a state file's count and size may not fit a 32-bit size_t.
    const uint64_t recorded = element_count > 0 ? static_cast<uint64_t>(element_count) *
                                                      static_cast<uint64_t>(element_size)
                                                : 0;
    const auto whole = static_cast<size_t>(std::min<uint64_t>(stored_bytes, recorded));
    const size_t kept = std::min(whole, area.bytes.size()) / area.element_size * area.element_size;
    if (kept > 0) std::memcpy(area.bytes.data(), bytes, kept);
    loaded += (loaded.empty() ? "" : ", ") + area.name;
    if (element_count != area.element_count) {
      context_.console << "retentive: area '" << area.name << "' was stored with "
                       << element_count << " elements, the project now has "
                       << area.element_count << ": kept the first " << kept / area.element_size
                       << "\n";
    }
  }
  if (!loaded.empty()) {
    context_.console << "retentive: loaded " << loaded << " from " << path_.string() << " (the state after "
                     << runs_text(completed_runs_) << ")\n";
  }
  if (!fresh.empty()) {
    context_.console << "retentive: " << fresh << " not stored in " << path_.string()
                     << " yet: initial values from the project file\n";
  }
}

bool RetentiveStore::commit() {
  sqlite3* db = db_.get();
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    last_error_ = sqlite3_errmsg(db);
    return false;
  }
  bool ok = true;
  for (const RegisterArea& area : context_.registers.areas()) {
    if (!area.retentive || !ok) continue;
    sqlite3_stmt* save = save_area_.get();
    sqlite3_reset(save);
    sqlite3_bind_text(save, 1, area.name.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(save, 2, area.element_size);
    sqlite3_bind_int64(save, 3, area.element_count);
    // A zero-length blob, not NULL, for an empty area.
    sqlite3_bind_blob(save, 4, area.bytes.empty() ? "" : static_cast<const void*>(area.bytes.data()),
                      static_cast<int>(area.bytes.size()), SQLITE_STATIC);
    ok = sqlite3_step(save) == SQLITE_DONE;
    sqlite3_reset(save);
    sqlite3_clear_bindings(save);
  }
  if (ok) {
    sqlite3_reset(save_runs_.get());
    sqlite3_bind_int64(save_runs_.get(), 1, completed_runs_ + 1);
    ok = sqlite3_step(save_runs_.get()) == SQLITE_DONE;
    sqlite3_reset(save_runs_.get());
  }
  if (ok) ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) {
    last_error_ = sqlite3_errmsg(db);  // before the rollback replaces it
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  ++completed_runs_;
  return true;
}

void RetentiveStore::on_run_end() {
  if (!active()) return;
  last_save_ok_ = commit();
  if (last_save_ok_) {
    ++saved_runs_;
  } else {
    context_.console << "retentive: could not save to " << path_.string() << ": " << last_error_
                     << " (the previous state is kept)\n";
  }
}

void RetentiveStore::on_shutdown(std::ostream& report) {
  if (active() && (saved_runs_ > 0 || !last_save_ok_)) {
    if (last_save_ok_) {
      report << "retentive: saved to " << path_.string() << " after the last run (the state after "
             << runs_text(completed_runs_) << ")\n";
    } else {
      report << "retentive: the last run could not be saved; " << path_.string()
             << " keeps the state after " << runs_text(completed_runs_) << "\n";
    }
  }
  save_area_.reset();
  save_runs_.reset();
  db_.reset();
}

}  // namespace panelsim
