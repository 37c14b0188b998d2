// Database files made by other means: the tests write them with plain SQL
// through SQLite (support/SqliteFile.h), as another program would, and read
// back what SQLite holds after the component set wrote to them. Shared by the
// dataset and the add-records tests.
#pragma once

#include <string>
#include <vector>

#include "support/SqliteFile.h"

namespace lumbra::test {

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
// "a.b", a REAL key named "rowid", 200 columns, defaults and triggers, a
// unique column ON CONFLICT REPLACE.
const std::vector<ForeignTable>& ForeignTables();

// The statement that makes a table of Count columns c0, c1, ... alternating
// INT, TEXT and REAL.
std::string ManyColumnsTableSql(const std::string& Table, int Count);

}  // namespace lumbra::test
