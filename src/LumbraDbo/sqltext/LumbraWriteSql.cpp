// LumbraWriteSql.cpp — the generated INSERT, UPDATE and DELETE texts.
#include "LumbraDbo/sqltext/LumbraWriteSql.h"

namespace lumbra {

namespace {
// Shared by UpdateAssignment and UpdateSql, so the separator that one appends is exactly the one
// the other strips.
constexpr std::string_view kAssignmentEnd = ", ";
}  // namespace

std::string InsertSql(std::string_view Table, const std::vector<std::string>& Columns, TLumbraInsertConflict Conflict) {
  // Any value other than the three named ones, icNone included, gives a plain INSERT INTO.
  std::string sql = Conflict == icRollback ? "INSERT OR ROLLBACK INTO "
                    : Conflict == icAbort  ? "INSERT OR ABORT INTO "
                    : Conflict == icFail   ? "INSERT OR FAIL INTO "
                                           : "INSERT INTO ";
  sql += Table;
  if (Columns.empty()) return sql + " DEFAULT VALUES;";
  std::string params;
  sql += " (";
  for (std::size_t i = 0; i < Columns.size(); ++i) {
    if (i > 0) {
      sql += ", ";
      params += ", ";
    }
    sql += Columns[i];
    // Parameters are numbered from 0 in column order. Example: columns a and b give (a, b) VALUES
    // (:val_0, :val_1).
    params += ":val_" + std::to_string(i);
  }
  return sql + ") VALUES (" + params + ");";
}

std::string UpdateAssignment(std::string_view Column) {
  std::string s(Column);
  s += "= ?";
  s += kAssignmentEnd;
  return s;
}

std::string UpdateSql(std::string_view Table, std::string_view Assignments, std::string_view RowIdName) {
  // Only one trailing ", " is removed, and only when present. Example: "a= ?, b= ?, " becomes "a=
  // ?, b= ?".
  if (Assignments.size() >= kAssignmentEnd.size() &&
      Assignments.substr(Assignments.size() - kAssignmentEnd.size()) == kAssignmentEnd)
    Assignments.remove_suffix(kAssignmentEnd.size());
  std::string sql = "UPDATE ";
  sql += Table;
  sql += " SET ";
  sql += Assignments;
  sql += " WHERE ";
  sql += RowIdName;
  // The row id is bound after all the SET parameters, as the last ?.
  return sql + "=?;";
}

std::string DeleteRowSql(std::string_view Table, std::string_view RowIdName) {
  std::string sql = "DELETE FROM ";
  sql += Table;
  sql += " WHERE ";
  sql += RowIdName;
  return sql + "=?;";
}

std::string DeleteAllSql(std::string_view Table) {
  std::string sql = "DELETE FROM ";
  sql += Table;
  return sql + ";";
}

std::string RowCheckSql(std::string_view Table, std::string_view RowIdName, const std::vector<std::string>& Columns) {
  std::string sql = "SELECT 1 FROM ";
  sql += Table;
  sql += " WHERE ";
  sql += RowIdName;
  sql += "=?";
  for (const std::string& column : Columns) {
    sql += " AND ";
    sql += column;
    // IS rather than = so that a stored NULL matches a NULL parameter; the id is the first
    // parameter, then one per column in order.
    sql += " IS ?";
  }
  return sql + ";";
}

}  // namespace lumbra
