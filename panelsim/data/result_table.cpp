#include "panelsim/data/result_table.h"

#include <cstring>

namespace panelsim {

ResultTable::~ResultTable() { clear(); }

void ResultTable::clear() {
  arena_.release(cells_, cell_count_ * sizeof(const char*));
  cells_ = nullptr;
  cell_count_ = 0;
  text_ = {};
  rows_ = 0;
  columns_ = 0;
}

void ResultTable::keep(const unsigned char* text, std::vector<uint32_t>& offsets) {
  if (text == nullptr) {
    offsets.push_back(kNull);
    return;
  }
  offsets.push_back(static_cast<uint32_t>(text_.size()));
  // A cell ends at its first NUL, as a C string does; a blob comes as its raw bytes.
  const char* begin = reinterpret_cast<const char*>(text);
  text_.insert(text_.end(), begin, begin + std::strlen(begin) + 1);
}

int ResultTable::fill(sqlite3_stmt* statement, size_t max_bytes) {
  clear();
  const int columns = sqlite3_column_count(statement);
  std::vector<uint32_t> offsets;
  // What the table would hold with the cells kept so far.
  const auto too_large = [&] {
    return (offsets.size() + 1) * sizeof(const char*) + text_.size() > max_bytes;
  };
  static const unsigned char kNoName[] = "";
  for (int c = 0; c < columns; ++c) {
    const char* name = sqlite3_column_name(statement, c);
    keep(name != nullptr ? reinterpret_cast<const unsigned char*>(name) : kNoName, offsets);
  }
  int32_t rows = 0;
  int rc = too_large() ? kTooLarge : SQLITE_ROW;
  while (rc == SQLITE_ROW && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
    for (int c = 0; c < columns && rc == SQLITE_ROW; ++c) {
      // The type first: asking for the text may convert the value.
      const bool is_null = sqlite3_column_type(statement, c) == SQLITE_NULL;
      const unsigned char* text = sqlite3_column_text(statement, c);
      keep(is_null ? nullptr : text != nullptr ? text : kNoName, offsets);
      if (too_large()) rc = kTooLarge;
    }
    ++rows;
  }
  if (rc != SQLITE_DONE) {
    clear();
    return rc;
  }
  if (!freeze(offsets)) {
    clear();
    return kNoAddresses;
  }
  rows_ = rows;
  columns_ = columns;
  return SQLITE_DONE;
}

bool ResultTable::freeze(const std::vector<uint32_t>& offsets) {
  text_.shrink_to_fit();
  const size_t count = offsets.size() + 1;
  void* block = arena_.allocate(count * sizeof(const char*));
  if (block == nullptr) return false;
  cells_ = static_cast<const char**>(block);
  cell_count_ = count;
  for (size_t i = 0; i < offsets.size(); ++i) {
    cells_[i] = offsets[i] == kNull ? nullptr : text_.data() + offsets[i];
  }
  cells_[offsets.size()] = nullptr;
  return true;
}

}  // namespace panelsim
