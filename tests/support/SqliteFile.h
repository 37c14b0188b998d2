// Database files and queries the plain way: a file made by running SQL on a
// connection of its own, and the rows of a query as SQLite's text of each
// value. Shared by every test that sets up a file or checks what a file or a
// connection holds.
#pragma once

#include <string>
#include <vector>

#include "LumbraDbo/database/LumbraDatabase.h"

namespace lumbra {
class TLumbraEngine;
}

namespace lumbra::test {

// Every value of a row as SQLite's text of it.
using SqlRow = std::vector<std::string>;

// Every row of Sql on Engine's connection; a NULL reads as Null. A statement
// that does not prepare fails the test.
std::vector<SqlRow> QueryRows(TLumbraEngine& Engine, const std::string& Sql, const std::string& Null = "<null>");
// The first value of every row of Sql on Engine's connection; NULL as "<null>".
std::vector<std::string> QueryColumn(TLumbraEngine& Engine, const std::string& Sql);

// A connection of its own to a database file, through the SQLite library the
// tests load; the file is created when it does not exist. Close it (or let
// it go) before a test checks that no binding is left.
class SqliteFile {
 public:
  explicit SqliteFile(const std::string& FileName);
  ~SqliteFile();
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;

  // Runs Sql (one or more statements); raises the engine's database error.
  void Exec(const std::string& Sql);
  // The rows of a SELECT; NULL as "<null>".
  std::vector<SqlRow> Rows(const std::string& Sql);
  // The first value of every row.
  std::vector<std::string> Column(const std::string& Sql);
  // The first value of the first row ("" when there is none).
  std::string Value(const std::string& Sql);
  void Close();

 private:
  TLumbraDatabase FConnection;
};

// Runs Sql on a fresh connection to FileName (created when missing), closes
// it again and returns FileName.
std::string MakeDatabaseFile(const std::string& FileName, const std::string& Sql);

}  // namespace lumbra::test
