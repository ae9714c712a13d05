#ifndef PANELSIM_DATA_RESULT_TABLE_H
#define PANELSIM_DATA_RESULT_TABLE_H

// The rows of one query, kept for the macro until "SqlFree". A macro reads it through one address:
// an array of (rows + 1) * columns NUL-terminated UTF-8 strings, row-major, whose first row holds
// the column names; a SQL NULL is a null pointer, and one null pointer follows the last cell.
// Nothing in it changes or moves while it lives. The array lies in an AddressArena, so that its
// address is never that of an earlier table.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <sqlite3.h>

#include "panelsim/data/address_arena.h"

namespace panelsim {

class ResultTable {
 public:
  // What fill() answers besides SQLITE_DONE and SQLite's codes of a failed step.
  static constexpr int kTooLarge = -1;      // the table would hold more than the bytes allowed
  static constexpr int kNoAddresses = -2;   // the arena has no address space left

  explicit ResultTable(AddressArena& arena) : arena_(arena) {}
  ~ResultTable();
  ResultTable(const ResultTable&) = delete;
  ResultTable& operator=(const ResultTable&) = delete;

  // Steps `statement` to its end and keeps what it yields, unless the table would hold more
  // than `max_bytes` (bytes(): its pointers and its texts). Returns SQLITE_DONE, kTooLarge,
  // kNoAddresses, or the SQLite code of the step that failed; the table is empty but for
  // SQLITE_DONE.
  int fill(sqlite3_stmt* statement, size_t max_bytes);

  const char* const* cells() const { return cells_; }
  int32_t rows() const { return rows_; }
  int32_t columns() const { return columns_; }
  size_t bytes() const { return cell_count_ * sizeof(const char*) + text_.size(); }

 private:
  static constexpr uint32_t kNull = UINT32_MAX;  // in offsets: a SQL NULL

  // Adds one cell's text to text_ and its offset (or kNull) to `offsets`.
  void keep(const unsigned char* text, std::vector<uint32_t>& offsets);
  bool freeze(const std::vector<uint32_t>& offsets);
  void clear();

  AddressArena& arena_;
  std::vector<char> text_;        // every cell's bytes and terminator, back to back
  const char** cells_ = nullptr;  // in arena_: into text_, then the closing null pointer
  size_t cell_count_ = 0;         // the pointers of cells_, the closing one included
  int32_t rows_ = 0;
  int32_t columns_ = 0;
};

}  // namespace panelsim

#endif
