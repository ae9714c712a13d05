#ifndef PANELSIM_SERVICES_RESULT_TABLE_H
#define PANELSIM_SERVICES_RESULT_TABLE_H

// The rows of one query, kept for the macro until "SqlFree". A macro reads it through one address:
// an array of (rows + 1) * columns NUL-terminated UTF-8 strings, row-major, whose first row holds
// the column names; a SQL NULL is a null pointer, and one null pointer follows the last cell.
// Nothing in it changes or moves while it lives.

#include <cstdint>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace panelsim {

class ResultTable {
 public:
  // Steps `statement` to its end and keeps what it yields. Returns SQLITE_DONE, or the SQLite
  // code of the step that failed (the table is then empty).
  int fill(sqlite3_stmt* statement);

  const char* const* cells() const { return cells_.data(); }
  // Gives the cell array a new address (the texts stay where they are) and hands back the old
  // array, which the caller keeps for as long as that address must not come back.
  std::vector<const char*> move_cells();
  int32_t rows() const { return rows_; }
  int32_t columns() const { return columns_; }

 private:
  void freeze(const std::vector<std::string>& texts, const std::vector<bool>& nulls);

  std::vector<char> text_;          // every cell's bytes and terminator, back to back
  std::vector<const char*> cells_;  // into text_, then the closing null pointer
  int32_t rows_ = 0;
  int32_t columns_ = 0;
};

}  // namespace panelsim

#endif
