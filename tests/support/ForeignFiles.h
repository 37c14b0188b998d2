// Database files made by other means: the tests write them with plain SQL
// through SQLite, as another program would, and read back what SQLite holds
// after the component set wrote to them. Shared by the dataset and the
// add-records tests.
#pragma once

#include <string>
#include <vector>

#include "LumbraDbo/database/LumbraDatabase.h"

namespace lumbra::test {

// Every value of a row as SQLite's text of it; NULL as "<null>".
using SqlRow = std::vector<std::string>;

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
  // The rows of a SELECT.
  std::vector<SqlRow> Rows(const std::string& Sql);
  // The first value of the first row ("" when there is none).
  std::string Value(const std::string& Sql);
  void Close();

 private:
  TLumbraDatabase FConnection;
};

// Makes FileName read-only for this process while the object lives: the
// file loses its write bits and, when the tests run as root (whom file modes
// do not stop), the process takes the unprivileged "nobody" identity
// meanwhile, with the file's folder opened to it for reading. Everything is
// put back when the object goes.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& FileName);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

 private:
  std::string FFileName;
  std::string FFolder;
  unsigned FFileMode = 0;
  unsigned FFolderMode = 0;
  bool FIdentityChanged = false;
};

// Makes FileName (a new file) with Sql and closes it again.
std::string MakeForeignFile(const std::string& FileName, const std::string& Sql);

// One kind of table another program makes.
struct ForeignTable {
  const char* Name;   // the case, for test output
  const char* Sql;    // the statements that make it (and a row or two)
  const char* Table;  // the table a dataset opens
  // Whether the table takes new rows through a dataset; when it does not,
  // opening it still works and a write is refused with a reason.
  bool Writable;
};

// TEXT/REAL/INT, untyped, VARCHAR/NUMERIC/DECIMAL, STRICT, WITHOUT ROWID,
// generated columns, "Äbc" beside "äbc", a CR in a table name, a column named
// "a.b", 200 columns, defaults and triggers.
const std::vector<ForeignTable>& ForeignTables();

// The statement that makes a table of Count columns c0, c1, ... alternating
// INT, TEXT and REAL.
std::string ManyColumnsTableSql(const std::string& Table, int Count);

}  // namespace lumbra::test
