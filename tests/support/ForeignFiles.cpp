/*
 * Prepares awkward database files and schemas for tests. ReadOnlyFile makes a file unwritable for
 * its lifetime and restores the file's and folder's permission bits after. ManyColumnsTableSql
 * builds a wide table's CREATE statement. ForeignTables lists schema scripts, each with a name,
 * the SQL, the table to use and a flag.
 */
#include "support/ForeignFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace lumbra::test {

// The folder is the text before the last slash, or "." without one. Both must exist, or the
// constructor throws before changing anything. Only the permission bits (07777) are kept, for the
// destructor.
ReadOnlyFile::ReadOnlyFile(const std::string& FileName) : FFileName(FileName) {
  const std::size_t slash = FileName.rfind('/');
  FFolder = slash == std::string::npos ? std::string(".") : FileName.substr(0, slash);
  struct stat st;
  if (stat(FFileName.c_str(), &st) != 0 || stat(FFolder.c_str(), &st) != 0)
    throw std::runtime_error("no such file: " + FileName);
  stat(FFileName.c_str(), &st);
  FFileMode = st.st_mode & 07777;
  stat(FFolder.c_str(), &st);
  FFolderMode = st.st_mode & 07777;
  chmod(FFileName.c_str(), 0444);
  // Root ignores permission bits, so the effective user becomes 65534. The folder first gets read
  // and search bits so that identity can still reach the file.
  if (geteuid() == 0) {
    chmod(FFolder.c_str(), FFolderMode | 0555);
    if (seteuid(65534) != 0) throw std::runtime_error("cannot leave the root identity");
    FIdentityChanged = true;
  }
}

ReadOnlyFile::~ReadOnlyFile() {
  // Root is restored before the modes, so the chmod calls run with root's rights again.
  if (FIdentityChanged && seteuid(0) != 0) std::abort();  // the rest of the run would fail strangely
  chmod(FFolder.c_str(), FFolderMode);
  chmod(FFileName.c_str(), FFileMode);
}

// Column types cycle through INT, TEXT and REAL; Count 4 gives CREATE TABLE "wide"(c0 INT, c1
// TEXT, c2 REAL, c3 INT);.
std::string ManyColumnsTableSql(const std::string& Table, int Count) {
  static const char* const kTypes[] = {"INT", "TEXT", "REAL"};
  std::string sql = "CREATE TABLE \"" + Table + "\"(";
  for (int i = 0; i < Count; ++i) sql += (i ? ", c" : "c") + std::to_string(i) + " " + kTypes[i % 3];
  return sql + ");";
}

const std::vector<ForeignTable>& ForeignTables() {
  static const std::vector<ForeignTable> tables = [] {
    // Static, because the table entry keeps only many.c_str(), which must stay valid as long as
    // the list.
    static const std::string many = ManyColumnsTableSql("wide", 200);
    return std::vector<ForeignTable>{
        {"text_real_int", "CREATE TABLE t(a TEXT, b REAL, c INT); INSERT INTO t VALUES('old', 0.5, 1);", "t", true},
        {"untyped", "CREATE TABLE t(a, b TEXT); INSERT INTO t VALUES(x'0102', 'old');", "t", true},
        {"varchar_numeric_decimal",
         "CREATE TABLE t(v VARCHAR(20), n NUMERIC(10,2), d DECIMAL, f DOUBLE PRECISION, i BIGINT);", "t", true},
        {"strict", "CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT, b INT, c REAL, d ANY) STRICT;", "t", true},
        {"without_rowid", "CREATE TABLE t(k TEXT PRIMARY KEY, v INT) WITHOUT ROWID; INSERT INTO t VALUES('key', 1);",
         "t", false},
        {"generated", "CREATE TABLE t(a INT, b INT GENERATED ALWAYS AS (a * 2) STORED, c TEXT AS (a || 'x') VIRTUAL);",
         "t", true},
        {"folded_names",
         "CREATE TABLE \"Äbc\"(x TEXT); CREATE TABLE \"äbc\"(x TEXT); INSERT INTO \"Äbc\" VALUES('upper');", "äbc",
         true},
        {"cr_in_name", "CREATE TABLE \"a\rb\"(x TEXT);", "a\rb", true},
        {"dotted_column", "CREATE TABLE t(\"a.b\" TEXT, c INT);", "t", true},
        // A key of another type than INTEGER is no rowid, whatever its name.
        {"real_key_named_rowid", "CREATE TABLE t(rowid REAL PRIMARY KEY, a TEXT); INSERT INTO t VALUES(-1.5, 'old');",
         "t", true},
        {"two_hundred_columns", many.c_str(), "wide", true},
        // A key that replaces the rows it clashes with: written like any other while nothing clashes.
        {"unique_replace", "CREATE TABLE t(a TEXT, n INT UNIQUE ON CONFLICT REPLACE); INSERT INTO t VALUES('old', 1);",
         "t", true},
        {"defaults_triggers",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT DEFAULT 'def', n INT DEFAULT 5);"
         "CREATE TABLE log(id INT, a TEXT);"
         "CREATE TRIGGER t_ins AFTER INSERT ON t BEGIN INSERT INTO log VALUES(new.id, new.a); END;",
         "t", true},
    };
  }();
  return tables;
}

}  // namespace lumbra::test
