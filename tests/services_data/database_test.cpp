// The database service against a real SQLite file, called through the macro API (_SqlCmd, ...)
// with a HostCall that forwards to the service, exactly as a plug-in calls it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "macro_runtime/macro_api.h"
#include "panelsim/project/project_file.h"
#include "panelsim/dispatch/run_stop.h"
#include "panelsim/data/database.h"
#include "support/project_mistake.h"
#include "support/service_harness.h"

namespace {

using panelsim::DatabaseService;
using test_support::ServiceHarness;
using test_support::word;

// A query's result as the macro sees it through the handle.
struct Selected {
  // The -1 values cannot be mistaken for success or an empty result if a call leaves them
  // unwritten.
  int error = -1;
  MacroWord handle = 0;
  int32_t rows = -1;
  int32_t columns = -1;
  std::vector<std::vector<std::string>> cells;  // row 0: column names; "<null>" for SQL NULL
};

// Gives each test a fresh harness and database, and wraps the macro API so that tests pass C++
// strings and get whole tables back. The wrappers do not free tables: a test that selects must
// hand the handle to free_table() itself, unless leaving it alive is the point.
class DatabaseTest : public ::testing::Test {
 protected:
  DatabaseTest() : db(harness.add<DatabaseService>()) {}

  // Without `changes` a null pointer is passed on, so the call also covers macros that do not ask
  // for the count.
  int cmd(const std::string& sql, int32_t* changes = nullptr) {
    return _SqlCmd(word(sql.c_str()), word(changes), harness.host());
  }
  // Taken by value so that the closing null pointer can be added: {"a", "1"} reaches the API as
  // three pointers, the last one null.
  int cmd_ex(const std::string& sql, std::vector<const char*> values) {
    values.push_back(nullptr);
    return _SqlCmdEx(word(sql.c_str()), word(values.data()), harness.host());
  }
  // The handle is the address of one flat array of string pointers, row after row, with the column
  // names as row 0. For 2 rows of 3 columns, cells 0-2 are names, 3-8 are values and cell 9 is the
  // closing null pointer. The strings are copied, so the result can be compared after the table is
  // freed.
  static Selected read(int error, MacroWord handle, int32_t rows, int32_t columns) {
    Selected s{error, handle, rows, columns, {}};
    // A failed select has no table, so its handle must not be followed.
    if (error != 0) return s;
    const auto* const* cells = reinterpret_cast<const char* const*>(handle);
    // Up to and including `rows`, because the count leaves out the row of names.
    for (int32_t r = 0; r <= rows; ++r) {
      std::vector<std::string> row;
      for (int32_t c = 0; c < columns; ++c) {
        const char* cell = cells[r * columns + c];
        row.emplace_back(cell != nullptr ? cell : "<null>");
      }
      s.cells.push_back(row);
    }
    // Needed besides the counts, since a null inside the table may also be an SQL NULL.
    EXPECT_EQ(cells[(rows + 1) * columns], nullptr) << "a null pointer follows the last cell";
    return s;
  }
  Selected select(const std::string& sql) {
    Selected s;
    s.error = _SqlSelect(word(sql.c_str()), word(&s.handle), word(&s.rows), word(&s.columns), 0,
                         harness.host());
    return read(s.error, s.handle, s.rows, s.columns);
  }
  Selected select_ex(const std::string& sql, std::vector<const char*> values) {
    values.push_back(nullptr);
    Selected s;
    s.error = _SqlSelectEx(word(sql.c_str()), word(&s.handle), word(&s.rows), word(&s.columns),
                           word(values.data()), harness.host());
    return read(s.error, s.handle, s.rows, s.columns);
  }
  int free_table(MacroWord handle) { return _SqlFree(handle, harness.host()); }

  // Must stay declared before db: members are built in this order, and db's initializer calls
  // harness.add(). The project name also gives the database file its name, plant.sqlite.
  ServiceHarness harness{"[project]\nname = \"plant\"\n"};
  DatabaseService& db;
};

TEST_F(DatabaseTest, RowsWrittenByMacrosLandInTheRealFileBesideTheProject) {
  int32_t changes = -1;
  ASSERT_EQ(cmd("CREATE TABLE batch(id INTEGER PRIMARY KEY, recipe TEXT, weight REAL)"), 0);
  // One statement with two rows, so the count is of rows and not of statements.
  EXPECT_EQ(cmd("INSERT INTO batch(recipe, weight) VALUES('dough', 2.5), ('glaze', NULL)",
                &changes), 0);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(GetError(), 0);
  EXPECT_EQ(db.path(), harness.dir / "plant.sqlite");

  // Another connection, as another program would open the file.
  sqlite3* other = nullptr;
  // Opened read-only, which never creates the file: success proves that it was already on disk.
  // The count below then sees only what the service has committed.
  ASSERT_EQ(sqlite3_open_v2(db.path().c_str(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(other, "SELECT count(*) FROM batch", -1, &count, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(count, 0), 2);
  sqlite3_finalize(count);
  sqlite3_close(other);
}

TEST_F(DatabaseTest, SelectHandsOutColumnNamesThenRowsWithNullAsNullPointer) {
  ASSERT_EQ(cmd("CREATE TABLE batch(id INTEGER PRIMARY KEY, recipe TEXT, weight REAL);"
                "INSERT INTO batch(recipe, weight) VALUES('dough', 2.5), ('glaze', NULL)"), 0);
  // Every value comes back as text, whatever its column type: the integer 1 as "1" and the real
  // 2.5 as "2.5".
  const Selected s = select("SELECT id, recipe, weight FROM batch ORDER BY id");
  ASSERT_EQ(s.error, 0);
  EXPECT_EQ(s.rows, 2);
  EXPECT_EQ(s.columns, 3);
  const std::vector<std::vector<std::string>> expected = {
      {"id", "recipe", "weight"}, {"1", "dough", "2.5"}, {"2", "glaze", "<null>"}};
  EXPECT_EQ(s.cells, expected);
  EXPECT_EQ(free_table(s.handle), 0);

  // A query without matches is still a table, holding the column names alone, and has to be freed
  // like others.
  const Selected empty = select("SELECT recipe FROM batch WHERE id > 99");
  ASSERT_EQ(empty.error, 0);
  EXPECT_EQ(empty.rows, 0);
  EXPECT_EQ(empty.cells, (std::vector<std::vector<std::string>>{{"recipe"}}));
  EXPECT_EQ(free_table(empty.handle), 0);
}

TEST_F(DatabaseTest, ATableStaysValidUntilFreedWhateverRunsMeanwhile) {
  ASSERT_EQ(cmd("CREATE TABLE t(v TEXT); INSERT INTO t VALUES('first')"), 0);
  // Kept alive through the update and the selects below, which would overwrite its strings if it
  // shared memory with the live rows or with later tables.
  const Selected before = select("SELECT v FROM t");
  ASSERT_EQ(before.error, 0);
  ASSERT_EQ(cmd("UPDATE t SET v = 'second'; INSERT INTO t VALUES('third')"), 0);
  for (int i = 0; i < 20; ++i) free_table(select("SELECT v FROM t").handle);
  // Read again through the old address with the old counts: still one row, "first", although t now
  // holds "second" and "third".
  const Selected again = read(0, before.handle, before.rows, before.columns);
  EXPECT_EQ(again.cells, (std::vector<std::vector<std::string>>{{"v"}, {"first"}}));
  EXPECT_EQ(free_table(before.handle), 0);
}

TEST_F(DatabaseTest, FailuresCarryTheirCodeAndSuccessClearsTheErrorWord) {
  // Leaves parent 1 and child (1, 'a', 1, 0) in place, so that each constraint case below breaks a
  // single rule. Id 2 is free in all of them.
  ASSERT_EQ(cmd("CREATE TABLE parent(id INTEGER PRIMARY KEY);"
                "CREATE TABLE child(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE,"
                "  parent INTEGER REFERENCES parent(id), qty INTEGER CHECK(qty >= 0));"
                "INSERT INTO parent VALUES(1); INSERT INTO child VALUES(1, 'a', 1, 0)"), 0);
  struct Case {
    const char* sql;
    int code;
  };
  // An empty text and a lone comment count as bad text, not as a request with nothing to do. The
  // last case is valid SQL that fails only while it runs: the smallest 64-bit integer,
  // -9223372036854775808, has no positive counterpart.
  const Case cases[] = {
      {"SELEC 1", panelsim::kSqlBadText},
      {"INSERT INTO nowhere VALUES(1)", panelsim::kSqlBadText},
      {"INSERT INTO child(nope) VALUES(1)", panelsim::kSqlBadText},
      {"", panelsim::kSqlBadText},
      {"  -- only a comment", panelsim::kSqlBadText},
      {"INSERT INTO child VALUES(2, 'a', 1, 0)", panelsim::kSqlConstraint},   // UNIQUE
      {"INSERT INTO child VALUES(2, NULL, 1, 0)", panelsim::kSqlConstraint},  // NOT NULL
      {"INSERT INTO child VALUES(2, 'b', 7, 0)", panelsim::kSqlConstraint},   // foreign key
      {"INSERT INTO child VALUES(2, 'b', 1, -1)", panelsim::kSqlConstraint},  // CHECK
      {"SELECT abs(-9223372036854775807 - 1)", panelsim::kSqlFailed},         // integer overflow
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cmd(c.sql), c.code) << c.sql;
    EXPECT_EQ(GetError(), c.code) << c.sql;
    // A good request after each failure shows that the failure did not leave the connection
    // unusable.
    EXPECT_EQ(cmd("SELECT 1"), 0) << "after " << c.sql;
  }
  // A null text pointer is a wrong argument, with a code different from that of an empty text.
  EXPECT_EQ(_SqlCmd(0, 0, harness.host()), panelsim::kBadArgument);
}

TEST_F(DatabaseTest, AFailingTextOfSeveralStatementsChangesNothing) {
  ASSERT_EQ(cmd("CREATE TABLE t(v INTEGER UNIQUE); INSERT INTO t VALUES(1)"), 0);
  int32_t changes = -1;
  // The rows 2 and 3 go in before the duplicate 1 fails, so both have to be undone, and the count
  // is 0 rather than 2.
  EXPECT_EQ(cmd("INSERT INTO t VALUES(2); INSERT INTO t VALUES(3); INSERT INTO t VALUES(1)",
                &changes), panelsim::kSqlConstraint);
  EXPECT_EQ(changes, 0);
  // Here the second statement does not even parse (VALUE for VALUES); the valid insert before it
  // must leave no row either.
  EXPECT_EQ(cmd("INSERT INTO t VALUES(2); INSERT INTO t VALUE(3)"), panelsim::kSqlBadText);
  // group_concat folds the column into one cell, so "1" proves in one comparison that no other row
  // stayed.
  const Selected s = select("SELECT group_concat(v) AS v FROM t");
  EXPECT_EQ(s.cells.at(1).at(0), "1");
  free_table(s.handle);

  // Transactions that a macro opens and closes in requests of their own work as SQLite's do.
  EXPECT_EQ(cmd("BEGIN"), 0);
  // The count is summed over the text: two statements with one row each give 2. The savepoint of a
  // single text must not close the transaction opened by the BEGIN before it.
  EXPECT_EQ(cmd("INSERT INTO t VALUES(5); INSERT INTO t VALUES(6)", &changes), 0);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(cmd("ROLLBACK"), 0);
  const Selected after = select("SELECT group_concat(v) FROM t");
  EXPECT_EQ(after.cells.at(1).at(0), "1");
  free_table(after.handle);
}

TEST_F(DatabaseTest, ATransactionStatementMustBeATextOfItsOwn) {
  // Each would end the text's savepoint part-way, so that the statements before it stayed.
  ASSERT_EQ(cmd("CREATE TABLE t(v INTEGER)"), 0);
  // These cover the words that end or nest a transaction, at the end, in the middle and at the
  // start of a text. The lower-case commit after a comment shows that neither case nor a leading
  // comment hides one, and a balanced BEGIN and COMMIT is refused as well.
  const char* texts[] = {
      "INSERT INTO t VALUES(2); COMMIT; INSERT INTO nosuch VALUES(3)",
      "INSERT INTO t VALUES(2); END; INSERT INTO nosuch VALUES(3)",
      "INSERT INTO t VALUES(2); RELEASE macro_text; INSERT INTO nosuch VALUES(3)",
      "INSERT INTO t VALUES(2); ROLLBACK TO macro_text",
      "INSERT INTO t VALUES(2); SAVEPOINT mine; INSERT INTO t VALUES(3)",
      "INSERT INTO t VALUES(2); INSERT INTO t VALUES(3); /* late */ commit",
      "BEGIN; INSERT INTO t VALUES(2); COMMIT",
      "COMMIT; INSERT INTO t VALUES(2)",
  };
  for (const char* text : texts) {
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int32_t changes = -1;
    EXPECT_EQ(cmd(text, &changes), panelsim::kSqlOneStatement) << text;
    EXPECT_EQ(changes, 0) << text;
    // Checked after each text, since a row left by one would otherwise be blamed on a later one.
    const Selected count = select("SELECT count(*) FROM t");
    EXPECT_EQ(count.cells.at(1).at(0), "0") << text;
    free_table(count.handle);
  }
  EXPECT_NE(harness.trace_text.str().find("a transaction statement must be the only statement"),
            std::string::npos);

  // Inside a transaction that the macro opened, a failing text undoes only itself.
  ASSERT_EQ(cmd("BEGIN"), 0);
  ASSERT_EQ(cmd("INSERT INTO t VALUES(1)"), 0);
  EXPECT_EQ(cmd("INSERT INTO t VALUES(2); INSERT INTO nosuch VALUES(3)"), panelsim::kSqlBadText);
  EXPECT_EQ(cmd("INSERT INTO t VALUES(4); RELEASE macro_text"), panelsim::kSqlOneStatement);
  // SQLite refuses a COMMIT when no transaction is open, so this success shows that the two failed
  // texts left the macro's own transaction open.
  ASSERT_EQ(cmd("COMMIT"), 0);
  const Selected kept = select("SELECT group_concat(v) FROM t");
  EXPECT_EQ(kept.cells.at(1).at(0), "1");
  free_table(kept.handle);
}

TEST_F(DatabaseTest, BoundParametersStayDataAndMustMatchThePlaceholders) {
  ASSERT_EQ(cmd("CREATE TABLE operator(name TEXT, badge INTEGER)"), 0);
  // Pasted into the INSERT, this would close the string, finish the statement and drop the table.
  // Bound as a parameter it is just a name, and it is read back unchanged below.
  const char* hostile = "x', 0); DROP TABLE operator; --";
  EXPECT_EQ(cmd_ex("INSERT INTO operator VALUES(?1, ?2)", {hostile, "42"}), 0);
  // Parameters are bound as text; the INTEGER column turns "42" into a number, both when it is
  // stored and when it is compared.
  const Selected s = select_ex("SELECT name, typeof(badge) FROM operator WHERE badge = ?", {"42"});
  ASSERT_EQ(s.error, 0);
  ASSERT_EQ(s.rows, 1);
  EXPECT_EQ(s.cells[1][0], hostile);
  EXPECT_EQ(s.cells[1][1], "integer") << "the column's affinity applies to text values";
  free_table(s.handle);

  struct Case {
    const char* sql;
    std::vector<const char*> values;
    int code;
  };
  // Too few values, too many, a value with no placeholder to take it, and a second statement. None
  // of them may run even in part: the DELETE in the last one would empty the table.
  const std::vector<Case> cases = {
      {"INSERT INTO operator VALUES(?1, ?2)", {"only one"}, panelsim::kSqlParameters},
      {"INSERT INTO operator VALUES(?1, ?2)", {"a", "1", "extra"}, panelsim::kSqlParameters},
      {"INSERT INTO operator VALUES('a', 1)", {"unused"}, panelsim::kSqlParameters},
      {"INSERT INTO operator VALUES(?1, 1); DELETE FROM operator", {"a"},
       panelsim::kSqlOneStatement},
  };
  for (const Case& c : cases) EXPECT_EQ(cmd_ex(c.sql, c.values), c.code) << c.sql;
  // No parameter array at all is a statement without placeholders.
  EXPECT_EQ(_SqlCmdEx(word("DELETE FROM operator WHERE badge = 0"), 0, harness.host()), 0);
  // The one row is the operator with badge 42; the DELETE above looked for badge 0 and matched
  // nothing.
  const Selected count = select("SELECT count(*) FROM operator");
  EXPECT_EQ(count.cells.at(1).at(0), "1") << "no failed request ran";
  free_table(count.handle);
}

TEST_F(DatabaseTest, AFailedSelectLeavesZeroesAndNoTable) {
  ASSERT_EQ(cmd("CREATE TABLE t(v)"), 0);
  struct Case {
    const char* sql;
    MacroWord reserved;
    int code;
  };
  const Case cases[] = {
      {"SELECT nope FROM t", 0, panelsim::kSqlBadText},
      {"SELECT v FROM t; DELETE FROM t", 0, panelsim::kSqlOneStatement},
      {"SELECT v FROM t", 1, panelsim::kBadArgument},
  };
  for (const Case& c : cases) {
    // 77 is neither a real result nor 0, so the zeroes expected below must come from the call.
    MacroWord handle = 77;
    int32_t rows = 77;
    int32_t columns = 77;
    EXPECT_EQ(_SqlSelect(word(c.sql), word(&handle), word(&rows), word(&columns), c.reserved,
                         harness.host()), c.code) << c.sql;
    // For a wrong argument only the code is checked; this test sets no rule for what the outputs
    // then hold.
    if (c.code != panelsim::kBadArgument) {
      EXPECT_EQ(handle, 0) << c.sql;
      EXPECT_EQ(rows, 0) << c.sql;
      EXPECT_EQ(columns, 0) << c.sql;
    }
  }
  // Without a place for the handle the table could never be freed, so the call is refused. The row
  // and column pointers, by contrast, may be null, as other tests pass them.
  EXPECT_EQ(_SqlSelect(word("SELECT 1"), 0, 0, 0, 0, harness.host()), panelsim::kBadArgument);
  EXPECT_EQ(db.live_tables(), 0u);
}

TEST_F(DatabaseTest, FreeAcceptsOnlyLiveHandles) {
  const Selected s = select("SELECT 1");
  ASSERT_EQ(s.error, 0);
  // The address of a local variable is readable memory but not a table: the service has to know
  // its own handles, not just follow the pointer.
  int local = 0;
  EXPECT_EQ(free_table(word(&local)), panelsim::kSqlBadHandle);
  EXPECT_EQ(free_table(s.handle), 0);
  EXPECT_EQ(free_table(s.handle), panelsim::kSqlBadHandle) << "a second free is refused";
  EXPECT_EQ(free_table(0), 0) << "0 is no table, like free(NULL)";
}

TEST_F(DatabaseTest, AFreedHandleNeverNamesALaterTable) {
  // A handle is the address of the table; the memory of a freed table is soon used again, but
  // its handle must stay dead, so that a second free cannot release a later table.
  std::vector<MacroWord> freed;
  for (int i = 0; i < 40; ++i) {
    const Selected s = select("SELECT " + std::to_string(i));
    ASSERT_EQ(s.error, 0);
    // Every earlier handle is tried while the new table is alive. If a dead one could still free
    // something, the read below would find the new table gone or changed.
    for (MacroWord old : freed) {
      ASSERT_NE(s.handle, old) << "select " << i << " handed out a freed handle";
      ASSERT_EQ(free_table(old), panelsim::kSqlBadHandle);
    }
    EXPECT_EQ(read(0, s.handle, s.rows, s.columns).cells[1][0], std::to_string(i));
    EXPECT_EQ(free_table(s.handle), 0);
    freed.push_back(s.handle);
  }
}

TEST_F(DatabaseTest, HandlesStayUniqueOverAHundredThousandSelects) {
  // Each request costs the same however many tables came before: this many pairs once took
  // hours, as every select stepped over the addresses of the tables freed before it.
  constexpr int kPairs = 100000;
  constexpr size_t kAlive = 8;  // a few tables alive at a time, as a macro keeps them
  std::unordered_set<MacroWord> seen;
  std::vector<MacroWord> alive;
  for (int i = 0; i < kPairs; ++i) {
    MacroWord handle = 0;
    // Null row and column pointers are accepted here; just the handle is needed.
    ASSERT_EQ(_SqlSelect(word("SELECT 1"), word(&handle), 0, 0, 0, harness.host()), 0) << i;
    ASSERT_TRUE(seen.insert(handle).second) << "select " << i << " handed out a used handle";
    alive.push_back(handle);
    // 100000 is a multiple of 8, so the last batch is freed too and no table is alive after the
    // loop. Any handle in `seen` is therefore dead, whichever one begin() yields.
    if (alive.size() == kAlive) {
      for (MacroWord h : alive) ASSERT_EQ(free_table(h), 0);
      alive.clear();
    }
  }
  EXPECT_EQ(free_table(*seen.begin()), panelsim::kSqlBadHandle);
}

TEST_F(DatabaseTest, TablesLeftUnfreedAreReleasedAndReportedAtTheEnd) {
  ASSERT_EQ(cmd("CREATE TABLE t(v)"), 0);
  // The handles are dropped on purpose, to leave two live tables for the shutdown to release.
  select("SELECT 1");
  select("SELECT 2");
  ASSERT_EQ(db.live_tables(), 2u);
  // Left open as well: the shutdown must roll it back and say so.
  ASSERT_EQ(cmd("BEGIN"), 0);
  ASSERT_EQ(cmd("INSERT INTO t VALUES(1)"), 0);
  // The service is shut down here and not by the fixture's destructor, so that its report can be
  // read.
  std::istringstream report(harness.shut_down());
  EXPECT_EQ(db.live_tables(), 0u);
  EXPECT_NE(report.str().find("released 2 result table(s)"), std::string::npos) << report.str();
  EXPECT_NE(report.str().find(test_support::kHarnessMacroId), std::string::npos);
  EXPECT_NE(report.str().find("rolled back a transaction"), std::string::npos) << report.str();
}

TEST_F(DatabaseTest, TooManyLiveTablesFailWithTheirOwnCode) {
  std::vector<MacroWord> handles;
  // Filled exactly to the limit: each of these must still succeed, and the next select is the
  // first to be refused.
  for (size_t i = 0; i < DatabaseService::kMaxLiveTables; ++i) {
    const Selected s = select("SELECT 1");
    ASSERT_EQ(s.error, 0) << i;
    handles.push_back(s.handle);
  }
  EXPECT_EQ(select("SELECT 1").error, panelsim::kSqlTableLimit);
  // The limit counts tables alive, not tables made, so freeing one makes room for one more.
  EXPECT_EQ(free_table(handles.back()), 0);
  EXPECT_EQ(select("SELECT 1").error, 0);
}

TEST_F(DatabaseTest, ALockHeldByAnotherProgramFailsAsBusy) {
  ASSERT_EQ(cmd("CREATE TABLE t(v)"), 0);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db.path().c_str(), &other), SQLITE_OK);
  // EXCLUSIVE takes the lock at BEGIN, without waiting for a write, so the insert below is certain
  // to meet it.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(cmd("INSERT INTO t VALUES(1)"), panelsim::kSqlBusy);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // The same request succeeds once the lock is gone: being busy is a passing failure that a macro
  // may retry.
  EXPECT_EQ(cmd("INSERT INTO t VALUES(1)"), 0);
}

TEST_F(DatabaseTest, TheTraceShowsTheTextAndSqlitesMessage) {
  // The returned code is ignored; what matters is that the trace holds both the SQL as sent and
  // SQLite's reason.
  cmd("SELECT * FROM missing_table");
  EXPECT_NE(harness.trace_text.str().find("\"sql\":\"SELECT * FROM missing_table\""),
            std::string::npos) << harness.trace_text.str();
  EXPECT_NE(harness.trace_text.str().find("no such table: missing_table"), std::string::npos);
}

// Rows without end, as a recursive query that forgets its stop condition yields them.
constexpr char kEndlessRows[] =
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT x FROM n";

TEST(DatabaseTime, SqlThatNeverEndsStopsAtTheTimeLimitAndTheNextRequestWorks) {
  ServiceHarness harness("[database]\nmax_time_ms = 150\n");
  harness.add<DatabaseService>();
  ASSERT_EQ(_SqlCmd(word("CREATE TABLE t(v)"), 0, harness.host()), 0);
  const std::string endless_insert = std::string("INSERT INTO t ") + kEndlessRows;
  // The first insert finishes at once and the second never does, so the time limit must also undo
  // work that was already complete.
  const std::string several = "INSERT INTO t VALUES(1); " + endless_insert;
  for (const std::string& text : {std::string(kEndlessRows), endless_insert, several}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(_SqlCmd(word(text.c_str()), 0, harness.host()), panelsim::kSqlTimeLimit) << text;
    const long took = test_support::elapsed_ms(start);
    // The lower bound shows that the limit ended the statement, not an earlier error; the upper
    // one leaves slack for a slow machine.
    EXPECT_GE(took, 150) << text;
    EXPECT_LT(took, 3000) << text;
  }
  MacroWord handle = 77;
  EXPECT_EQ(_SqlSelect(word(kEndlessRows), word(&handle), 0, 0, 0, harness.host()),
            panelsim::kSqlTimeLimit);
  EXPECT_EQ(handle, 0);
  EXPECT_NE(harness.trace_text.str().find("ran longer than max_time_ms (150 ms)"),
            std::string::npos) << harness.trace_text.str();

  // Nothing of the stopped texts stayed, and the connection serves on.
  int32_t rows = -1;
  ASSERT_EQ(_SqlSelect(word("SELECT * FROM t"), word(&handle), word(&rows), 0, 0, harness.host()),
            0);
  // Zero rows: neither the endless inserts nor the finished INSERT of the value 1 stayed.
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(_SqlFree(handle, harness.host()), 0);
}

TEST(DatabaseTime, StoppingTheRunStopsTheStatementAtOnce) {
  // A limit of 60 s, so that an end within 3 s can only come from the stop request.
  ServiceHarness harness("[database]\nmax_time_ms = 60000\n");
  harness.add<DatabaseService>();
  std::thread stopper([] {
    // Gives the statement time to be running when the stop arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    panelsim::request_run_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  // A stop gives the same code as the time limit; only the trace text checked below tells the two
  // apart.
  EXPECT_EQ(_SqlCmd(word(kEndlessRows), 0, harness.host()), panelsim::kSqlTimeLimit);
  EXPECT_LT(test_support::elapsed_ms(start), 3000);
  stopper.join();
  EXPECT_NE(harness.trace_text.str().find("the run is being stopped"), std::string::npos);
  // The stop request belongs to no harness, so it is withdrawn here, after the stopper has ended,
  // before the last request has to succeed.
  panelsim::clear_run_stop();
  EXPECT_EQ(_SqlCmd(word("SELECT 1"), 0, harness.host()), 0);
}

TEST(DatabaseSize, TheLiveTablesHoldAtMostTheBytesAllowed) {
  // The time limit is raised to 60 s so that the endless query meets the size limit first.
  ServiceHarness harness("[database]\nmax_result_bytes = 65536\nmax_time_ms = 60000\n");
  DatabaseService& db = harness.add<DatabaseService>();
  const auto select = [&](const std::string& sql, MacroWord* handle) {
    return _SqlSelect(word(sql.c_str()), word(handle), 0, 0, 0, harness.host());
  };
  MacroWord handle = 77;
  // The size has to be checked while rows are still arriving, as this query has no end at which to
  // add them up.
  EXPECT_EQ(select(kEndlessRows, &handle), panelsim::kSqlResultSize);
  EXPECT_EQ(handle, 0);
  EXPECT_NE(harness.trace_text.str().find("would hold more than max_result_bytes (65536 bytes"),
            std::string::npos) << harness.trace_text.str();

  // About 40 KB each (a 1000-byte text and two pointers a row): one fits, two do not.
  const std::string forty_kb =
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 40)"
      " SELECT x, printf('%.*c', 1000, 'a') FROM n";
  MacroWord first = 0;
  MacroWord second = 0;
  ASSERT_EQ(select(forty_kb, &first), 0);
  // Two tables of at least 40 x 1000 bytes of text come to over 80000, above the 65536 allowed.
  // The bytes are summed over all live tables, and each one alone would fit.
  EXPECT_EQ(select(forty_kb, &second), panelsim::kSqlResultSize);
  EXPECT_EQ(db.live_tables(), 1u);
  ASSERT_EQ(_SqlFree(first, harness.host()), 0);
  // Freeing the first table returned its bytes, so the query that was just refused now fits.
  ASSERT_EQ(select(forty_kb, &second), 0);
  EXPECT_EQ(_SqlFree(second, harness.host()), 0);
}

TEST(DatabaseFile, APathKeyIsResolvedAgainstTheProjectFolder) {
  ServiceHarness harness("[database]\npath = \"data/log.db\"\n");
  // SQLite creates a missing file but not a missing folder, so the folder has to be there before
  // the first request.
  std::filesystem::create_directory(harness.dir / "data");
  DatabaseService& db = harness.add<DatabaseService>();
  EXPECT_EQ(db.path(), harness.dir / "data" / "log.db");
  EXPECT_EQ(_SqlCmd(word("CREATE TABLE t(v)"), 0, harness.host()), 0);
  EXPECT_TRUE(std::filesystem::exists(harness.dir / "data" / "log.db"));
}

TEST(DatabaseFile, WithoutAProjectNameTheFileIsProjectSqlite) {
  ServiceHarness harness;
  EXPECT_EQ(harness.add<DatabaseService>().path(), harness.dir / "project.sqlite");
}

TEST(DatabaseFile, AFileThatCannotBeOpenedFailsEveryRequestWithTheOpenCode) {
  ServiceHarness harness("[database]\npath = \"no/such/folder/x.db\"\n");
  // The missing folder is no project error: adding the service succeeds, and the failure shows at
  // the first request.
  harness.add<DatabaseService>();
  EXPECT_EQ(_SqlCmd(word("SELECT 1"), 0, harness.host()), panelsim::kSqlOpenFailed);
  EXPECT_NE(harness.console.str().find("cannot open"), std::string::npos);
  // Once the folder exists, the next request opens the file.
  std::filesystem::create_directories(harness.dir / "no/such/folder");
  EXPECT_EQ(_SqlCmd(word("SELECT 1"), 0, harness.host()), 0);
}

TEST(DatabaseFile, AMalformedSectionIsAProjectErrorNamingTheLine) {
  struct Case {
    const char* text;
    const char* message;  // after the project file's name
  };
  // The position is the line and column of the value, not of the key: in `path = 5` the 5 stands
  // in column 8, and in `max_time_ms = 0` the 0 in column 15. In the third case TOML reads \t and
  // \n in the Windows path as a tab and a newline. The numbers 0, 1023 and 1073741825 lie just
  // outside their ranges.
  const Case cases[] = {
      {"[database]\npath = 5\n", ":2:8: database.path must be a string"},
      {"[database]\npath = \"\"\n", ":2:8: database.path must be a non-empty string"},
      {"[database]\npath = \"C:\\temp\\new.db\"\n", ":2:8: database.path = \"C:\\temp\\new.db\" holds a control character"},
      {"[database]\nfile = \"x.db\"\n",
       ":2:8: unknown key \"file\" in [database] (it takes path, max_time_ms, max_result_bytes)"},
      {"[database]\nmax_time_m = 5\n", ":2:14: unknown key \"max_time_m\" in [database] (did you mean \"max_time_ms\"?)"},
      {"database = 1\n", ":1:12: [database] must be a table"},
      {"[database]\nmax_time_ms = 0\n", ":2:15: database.max_time_ms = 0 is outside 1..3600000"},
      {"[database]\nmax_time_ms = \"5\"\n", ":2:15: database.max_time_ms must be an integer"},
      {"[database]\nmax_result_bytes = 1023\n", ":2:20: database.max_result_bytes = 1023 is outside 1024..1073741824"},
      {"[database]\nmax_result_bytes = 1073741825\n",
       ":2:20: database.max_result_bytes = 1073741825 is outside 1024..1073741824"},
  };
  for (const Case& c : cases) {
    ServiceHarness harness(c.text);
    // The section is read when the service is added, so the mistake has to come from add(), before
    // any request.
    const std::string mistake =
        test_support::project_mistake([&] { harness.add<DatabaseService>(); });
    // Searched for rather than compared whole, since the message may begin with the folder of the
    // project file.
    EXPECT_NE(mistake.find(std::string("project.toml") + c.message), std::string::npos)
        << c.text << " gave: " << mistake;
  }
}

}  // namespace
