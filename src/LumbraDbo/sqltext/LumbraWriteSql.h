// LumbraWriteSql.h — the text of the statements the component set generates
// to change rows: each kind is written here and nowhere else. Every name
// comes in already quoted (see LumbraSqlText.h), so the quoting policy stays
// with the caller that knows the database's quote style.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumbra {

// How a generated INSERT has SQLite resolve a clash with a constraint.
// icNone: as the table's own conflict clauses say (a plain INSERT INTO).
// The others name their verb in the statement ("INSERT OR ABORT INTO"),
// which takes the place of the table's clauses: each refuses the row and
// deletes none (ROLLBACK also ends the transaction, FAIL keeps what the
// statement changed before the clash).
enum TLumbraInsertConflict : std::uint8_t { icNone, icRollback, icAbort, icFail };

// INSERT INTO Table (c0, c1) VALUES (:val_0, :val_1); with one named
// parameter per column in order, or INSERT INTO Table DEFAULT VALUES; when
// there is no column. With a Conflict other than icNone, "INSERT OR <verb>
// INTO" begins it.
std::string InsertSql(std::string_view Table, const std::vector<std::string>& Columns,
                      TLumbraInsertConflict Conflict = icNone);

// One assignment of an UPDATE's SET list, "Column= ?, ", kept by a field so
// that a post only joins those of the changed fields.
std::string UpdateAssignment(std::string_view Column);
// UPDATE Table SET <Assignments> WHERE RowIdName=?; Assignments is a run of
// UpdateAssignment texts (the last separator is dropped here); the row's id
// is the parameter after them.
std::string UpdateSql(std::string_view Table, std::string_view Assignments, std::string_view RowIdName);

// DELETE FROM Table WHERE RowIdName=?;
std::string DeleteRowSql(std::string_view Table, std::string_view RowIdName);
// DELETE FROM Table; every row.
std::string DeleteAllSql(std::string_view Table);

// SELECT 1 FROM Table WHERE RowIdName=? AND c0 IS ? AND c1 IS ?; whether the
// row with that id holds those values (with no column: whether it exists).
std::string RowCheckSql(std::string_view Table, std::string_view RowIdName, const std::vector<std::string>& Columns);

}  // namespace lumbra
