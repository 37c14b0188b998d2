/*
 * Runs SQL through a TLumbraEngine and turns results into text. QueryRows steps a prepared
 * statement, and QueryColumn, SqliteFile's Rows, Column and Value, and MakeDatabaseFile are all
 * built on it. SqliteFile holds its own TLumbraDatabase, opened in the constructor and closed by
 * Close or the destructor.
 */
#include "support/SqliteFile.h"

#include <gtest/gtest.h>

#include "LumbraApi_v3.h"
#include "LumbraDbo/engine/LumbraEngine.h"

namespace lumbra::test {

std::vector<SqlRow> QueryRows(TLumbraEngine& Engine, const std::string& Sql, const std::string& Null) {
  std::vector<SqlRow> rows;
  sqlite3_stmt* stmt = nullptr;
  EXPECT_TRUE(Engine.PrepareStmt(stmt, Sql, 3)) << Sql;
  while (lumbra::sqlite3_step(stmt) == SQLITE_ROW) {
    SqlRow row;
    for (int i = 0; i < lumbra::sqlite3_column_count(stmt); ++i) {
      const auto* text = lumbra::sqlite3_column_text(stmt, i);
      // A NULL value gives a null pointer and becomes Null; other values come back as SQLite's
      // text of them.
      row.emplace_back(text ? reinterpret_cast<const char*>(text) : Null);
    }
    rows.push_back(std::move(row));
  }
  Engine.UnprepareStmt(stmt);
  return rows;
}

std::vector<std::string> QueryColumn(TLumbraEngine& Engine, const std::string& Sql) {
  std::vector<std::string> column;
  for (SqlRow& row : QueryRows(Engine, Sql))
    if (!row.empty()) column.push_back(std::move(row[0]));
  return column;
}

SqliteFile::SqliteFile(const std::string& FileName) { FConnection.GetEngine().OpenDatabase(FileName, ""); }

SqliteFile::~SqliteFile() {
  // Errors from closing are swallowed so that none escapes the destructor.
  try {
    Close();
  } catch (...) {
  }
}

void SqliteFile::Close() { FConnection.GetEngine().CloseDatabase(); }

void SqliteFile::Exec(const std::string& Sql) { FConnection.GetEngine().ExecSQL(Sql); }

std::vector<SqlRow> SqliteFile::Rows(const std::string& Sql) { return QueryRows(FConnection.GetEngine(), Sql); }

std::vector<std::string> SqliteFile::Column(const std::string& Sql) {
  return QueryColumn(FConnection.GetEngine(), Sql);
}

std::string SqliteFile::Value(const std::string& Sql) {
  const std::vector<SqlRow> rows = Rows(Sql);
  // No rows, or a first row with no values, both give "".
  return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
}

std::string MakeDatabaseFile(const std::string& FileName, const std::string& Sql) {
  // The connection closes when file goes out of scope, before FileName is returned.
  SqliteFile file(FileName);
  file.Exec(Sql);
  return FileName;
}

}  // namespace lumbra::test
