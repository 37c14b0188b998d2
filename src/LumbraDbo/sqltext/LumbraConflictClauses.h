// LumbraConflictClauses.h — what a table's CREATE TABLE text says about
// clashes with its keys. SQLite reports a column's or a constraint's
// ON CONFLICT clause through no pragma, so the text SQLite stores for the
// table (sqlite_master.sql) is read. Used by the add-records run.
#pragma once

#include <string_view>

namespace lumbra {

// Whether CreateTableSql gives a UNIQUE or PRIMARY KEY constraint (of a
// column or of the table) the clause ON CONFLICT REPLACE: SQLite then
// resolves a clash by deleting the rows in the way, and counts none of them
// as changes. A REPLACE of a NOT NULL, NULL or CHECK constraint does not
// count (it deletes no row), nor do the words inside quoted names, literals
// and comments. False for any other statement, a virtual table included.
bool DeclaresReplaceOnKeyConflict(std::string_view CreateTableSql);

}  // namespace lumbra
