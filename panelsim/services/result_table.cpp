/*
 * Copies a query's rows out of SQLite into memory the table owns, so the cells outlive the
 * statement. Texts are first gathered in growing vectors, then packed once into a single buffer
 * that the cell pointers refer to.
 */
#include "panelsim/services/result_table.h"

namespace panelsim {

int ResultTable::fill(sqlite3_stmt* statement) {
  const int columns = sqlite3_column_count(statement);
  std::vector<std::string> texts;
  std::vector<bool> nulls;
  for (int c = 0; c < columns; ++c) {
    const char* name = sqlite3_column_name(statement, c);
    texts.emplace_back(name != nullptr ? name : "");
    nulls.push_back(false);
  }
  int32_t rows = 0;
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) {
      // The type is read before the text, because sqlite3_column_text may convert the value and
      // leave its type undefined.
      const bool is_null = sqlite3_column_type(statement, c) == SQLITE_NULL;
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
      // A cell ends at its first NUL, as a C string does; a blob comes as its raw bytes.
      texts.emplace_back(text != nullptr ? text : "");
      nulls.push_back(is_null);
    }
    ++rows;
  }
  if (rc != SQLITE_DONE) {
    freeze({}, {});
    return rc;
  }
  rows_ = rows;
  columns_ = columns;
  freeze(texts, nulls);
  return SQLITE_DONE;
}

std::vector<const char*> ResultTable::move_cells() {
  // The copy has its own address and the swap exchanges buffers without moving them, so the caller
  // receives the array at the old address.
  std::vector<const char*> moved(cells_);  // allocated while the old array is still held
  moved.swap(cells_);
  return moved;
}

void ResultTable::freeze(const std::vector<std::string>& texts, const std::vector<bool>& nulls) {
  size_t bytes = 0;
  for (const std::string& text : texts) bytes += text.size() + 1;
  // Sized in full before any pointer is taken, since a later reallocation would leave cells_
  // dangling. The zero fill supplies the terminators: "id" and "7" need 5 bytes and start at 0 and
  // 3.
  text_.assign(bytes, '\0');
  cells_.clear();
  cells_.reserve(texts.size() + 1);
  size_t at = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    texts[i].copy(text_.data() + at, texts[i].size());
    cells_.push_back(nulls[i] ? nullptr : text_.data() + at);
    at += texts[i].size() + 1;
  }
  cells_.push_back(nullptr);
}

}  // namespace panelsim
