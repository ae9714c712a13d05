#include "panelsim/data/sql_parameters.h"

namespace panelsim {

bool bind_text_parameters(sqlite3_stmt* statement, const char* const* values) {
  const int placeholders = sqlite3_bind_parameter_count(statement);
  int count = 0;
  // Count no further than one past the placeholders: an unterminated array is never read far.
  if (values != nullptr) {
    while (count <= placeholders && values[count] != nullptr) ++count;
  }
  if (count != placeholders) return false;
  for (int i = 0; i < count; ++i) {
    if (sqlite3_bind_text(statement, i + 1, values[i], -1, SQLITE_TRANSIENT) != SQLITE_OK) {
      return false;
    }
  }
  return true;
}

}  // namespace panelsim
