#ifndef PANELSIM_DATA_SQL_PARAMETERS_H
#define PANELSIM_DATA_SQL_PARAMETERS_H

// Bound parameters of "SqlCmdEx" and "SqlSelectEx": the macro passes the address of an array of
// NUL-terminated UTF-8 strings closed by a null pointer; string k is bound as text to the
// statement's k-th placeholder. The values never become part of the SQL text.

#include <sqlite3.h>

namespace panelsim {

// Binds `values` (may be null: no values) to `statement`. Returns false when the number of
// values differs from the number of placeholders (nothing is then run).
bool bind_text_parameters(sqlite3_stmt* statement, const char* const* values);

}  // namespace panelsim

#endif
