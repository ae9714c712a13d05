#ifndef PANELSIM_DATA_SQLITE_HANDLE_H
#define PANELSIM_DATA_SQLITE_HANDLE_H

// Owning handles for SQLite connections and statements, closed and finalised on every path.

#include <memory>

#include <sqlite3.h>

namespace panelsim {

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct SqliteFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

using SqliteConnection = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>;

}  // namespace panelsim

#endif
