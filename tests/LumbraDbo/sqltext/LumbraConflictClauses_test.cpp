// Which CREATE TABLE texts have SQLite replace rows on a key clash: one
// table of texts as SQLite stores them, each also made by SQLite so that no
// case is a text it would refuse.
#include "LumbraDbo/sqltext/LumbraConflictClauses.h"

#include <gtest/gtest.h>

#include "support/SqliteFile.h"
#include "support/TempDir.h"

namespace lumbra::test {
namespace {

TEST(ConflictClauses, OnlyAReplaceOfAUniqueOrPrimaryKeyConstraintCounts) {
  const struct {
    const char* Sql;
    bool Replaces;
  } cases[] = {
      // Column constraints, in any letter case and spacing.
      {"CREATE TABLE t(a, \"b c\" BOOLEAN UNIQUE ON CONFLICT REPLACE)", true},
      {"CREATE TABLE t(a TEXT PRIMARY KEY ON CONFLICT REPLACE, b)", true},
      {"create table t(a unique\n on\tconflict  replace)", true},
      {"CREATE TABLE t(id INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, b)", true},
      {"CREATE TABLE t(a INTEGER PRIMARY KEY DESC ON CONFLICT REPLACE)", true},
      {"CREATE TABLE t(a NOT NULL ON CONFLICT REPLACE, b CONSTRAINT u UNIQUE ON CONFLICT REPLACE)", true},
      // Table constraints, after their column list.
      {"CREATE TABLE t(a, b, UNIQUE (a, b) ON CONFLICT REPLACE)", true},
      {"CREATE TABLE t(a, b, CONSTRAINT k PRIMARY KEY (a DESC, \"b\") ON CONFLICT REPLACE)", true},
      // Comments between the words; a name written right before its constraint.
      {"CREATE TABLE t(a UNIQUE /* why */ ON CONFLICT -- note\n REPLACE)", true},
      {"CREATE TABLE t(\"a\"UNIQUE ON CONFLICT REPLACE)", true},
      {"CREATE TABLE t(\"'x\" UNIQUE ON CONFLICT REPLACE, \"y\"\"\" TEXT)", true},
      {"CREATE TABLE \"on conflict replace\"(a UNIQUE ON CONFLICT REPLACE)", true},
      // REPLACE for constraints that delete no row.
      {"CREATE TABLE t(a UNIQUE, b NOT NULL ON CONFLICT REPLACE DEFAULT 0)", false},
      {"CREATE TABLE t(a UNIQUE NULL ON CONFLICT REPLACE)", false},
      {"CREATE TABLE t(a UNIQUE, CHECK (a > 0) ON CONFLICT REPLACE)", false},
      // The other verbs, and a plain key.
      {"CREATE TABLE t(a UNIQUE ON CONFLICT IGNORE, b PRIMARY KEY ON CONFLICT ROLLBACK, c UNIQUE)", false},
      // The words inside names, literals and comments.
      {"CREATE TABLE t(\"on conflict replace\" UNIQUE, \"replace\" TEXT, [x UNIQUE ON CONFLICT REPLACE])", false},
      {"CREATE TABLE t(a UNIQUE DEFAULT 'x ON CONFLICT REPLACE', `c` CHECK (c <> 'UNIQUE ON CONFLICT REPLACE'))",
       false},
      {"CREATE TABLE t(a UNIQUE -- ON CONFLICT REPLACE\n, b /* UNIQUE ON CONFLICT REPLACE */)", false},
      // A virtual table has no constraints of its own.
      {"CREATE VIRTUAL TABLE t USING fts4(a UNIQUE ON CONFLICT REPLACE, b)", false},
  };
  TempDir dir;
  SqliteFile sqlite(dir.File("cases.db"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_NO_THROW(sqlite.Exec(c.Sql));
    sqlite.Exec("DROP TABLE IF EXISTS t; DROP TABLE IF EXISTS \"on conflict replace\";");
    EXPECT_EQ(DeclaresReplaceOnKeyConflict(c.Sql), c.Replaces);
  }
  EXPECT_FALSE(DeclaresReplaceOnKeyConflict(""));
  EXPECT_FALSE(DeclaresReplaceOnKeyConflict("CREATE UNIQUE INDEX ix ON t(a) -- ON CONFLICT REPLACE"));
  EXPECT_FALSE(DeclaresReplaceOnKeyConflict("CREATE TABLE t(a UNIQUE \"ON CONFLICT REPLACE"));  // cut short
}

}  // namespace
}  // namespace lumbra::test
