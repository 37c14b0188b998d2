// What a dataset shows against what SQLite returns for the same text on the
// same file: a corpus of SELECT shapes opened through a dataset and compared
// row for row, value for value with SQLite's own answer (read through the C
// API); the statements SQLite receives from a dataset; an edit through a
// self-join; values that must not change on the way into the record cache.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "LumbraApi_v3.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/database/LumbraDatabaseOptions.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "platform/Exceptions.h"
#include "platform/Utf.h"
#include "platform/db/FieldClasses.h"
#include "support/SqlTrace.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

using namespace lumbra;
using platform::TField;

namespace {

// Mixed-type columns: 64-bit integers and texts in an integer column, a
// float column holding texts, floats stored as text in a column of text
// affinity that the rules type as a float, texts with a zero character,
// blobs with zero bytes, NULLs. In a plain SQLite file (".db") every
// declared type here is typed by the rules: integer, float, string, blob,
// and floattext (a float by the rules, text to SQLite).
const char* kFixture =
    "CREATE TABLE tab0(pk INTEGER PRIMARY KEY, col0 integer, col1 float, col2 string, col3 blob, col4 floattext);"
    "INSERT INTO tab0 VALUES (1, 3000000000, 922.38, 'alpha', x'00ff00', '1.0e+20');"
    "INSERT INTO tab0 VALUES (2, -9223372036854775808, 0.125, NULL, NULL, ' 12.5 ');"
    "INSERT INTO tab0 VALUES (3, NULL, NULL, CAST(x'610062' AS TEXT), x'00', '-7');"
    "INSERT INTO tab0 VALUES (4, 42, 'abc', x'00ff', 'text in a blob', 'abc');"
    "INSERT INTO tab0 VALUES (5, 'abc', 1e300, 'zoë', x'0102', NULL);"
    "INSERT INTO tab0 VALUES (6, 7, -2.5, 'x', x'ff', '0x10');"
    "INSERT INTO tab0 VALUES (7, 9223372036854775807, 3, 'alpha', NULL, '1e5');"
    "CREATE TABLE tab1(pk INTEGER PRIMARY KEY, t0 integer, name string);"
    "INSERT INTO tab1 VALUES (1, 1, 'one'), (2, 1, 'uno'), (3, 4, 'four'), (4, NULL, NULL), (5, 2, 'two');"
    "CREATE VIEW v0 AS SELECT pk, col0, col2 FROM tab0 WHERE pk > 1;";

// SQLite's answer for one value.
struct Cell {
  int Type = SQLITE_NULL;
  std::int64_t I = 0;
  double D = 0;
  std::string Bytes;    // the blob, or the text (UTF-8)
  std::string Text8;    // the text in UTF-8 (of a blob too: SQLite's reading of its bytes)
  std::u16string Text;  // the text in UTF-16, as long as SQLite says
};

using Rows = std::vector<std::vector<Cell>>;

class SelectFidelityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.SetName("Db");
    ds.SetName("Ds");
    test::MakeDatabaseFile(dir.File("fix.db"), kFixture);
    db.SetFDatabase(dir.File("fix.db"));
    db.Open();
    ASSERT_TRUE(db.Connected());
    ASSERT_EQ(db.DatabaseType(), dbtUnknown);
    ds.SetFDatabase(&db);
  }
  void TearDown() override {
    ds.Close();
    db.Close();
  }
  sqlite3* Connection() { return db.GetEngine().ConnectionHandle(); }

  // SQLite's rows for Sql, straight from the C API.
  Rows Reference(const std::string& Sql, int& Columns) {
    Rows rows;
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(lumbra::sqlite3_prepare_v2(Connection(), Sql.c_str(), -1, &s, nullptr), SQLITE_OK) << Sql;
    Columns = lumbra::sqlite3_column_count(s);
    while (lumbra::sqlite3_step(s) == SQLITE_ROW) {
      std::vector<Cell> row;
      for (int c = 0; c < Columns; ++c) {
        Cell cell;
        cell.Type = lumbra::sqlite3_column_type(s, c);
        cell.I = lumbra::sqlite3_column_int64(s, c);
        cell.D = lumbra::sqlite3_column_double(s, c);
        if (cell.Type == SQLITE_BLOB) {
          const void* b = lumbra::sqlite3_column_blob(s, c);
          cell.Bytes.assign(static_cast<const char*>(b), static_cast<std::size_t>(lumbra::sqlite3_column_bytes(s, c)));
        } else if (cell.Type != SQLITE_NULL) {
          const auto* t = reinterpret_cast<const char*>(lumbra::sqlite3_column_text(s, c));
          cell.Bytes.assign(t, static_cast<std::size_t>(lumbra::sqlite3_column_bytes(s, c)));
        }
        if (cell.Type != SQLITE_NULL) {
          const auto* t8 = reinterpret_cast<const char*>(lumbra::sqlite3_column_text(s, c));
          cell.Text8.assign(t8, static_cast<std::size_t>(lumbra::sqlite3_column_bytes(s, c)));
          const auto* t16 = static_cast<const char16_t*>(lumbra::sqlite3_column_text16(s, c));
          cell.Text.assign(t16, static_cast<std::size_t>(lumbra::sqlite3_column_bytes16(s, c)) / 2);
        }
        row.push_back(std::move(cell));
      }
      rows.push_back(std::move(row));
    }
    lumbra::sqlite3_finalize(s);
    return rows;
  }

  // Whether SQLite's numeric affinity takes Bytes for a number, and what
  // CAST makes of it as an integer and as a real.
  bool AsNumber(const std::string& Bytes, std::int64_t& I, double& D) {
    lumbra::sqlite3_exec(Connection(), "DELETE FROM temp.num", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    lumbra::sqlite3_prepare_v2(Connection(), "INSERT INTO temp.num VALUES (?1)", -1, &s, nullptr);
    lumbra::sqlite3_bind_text(s, 1, Bytes.data(), static_cast<int>(Bytes.size()), SQLITE_TRANSIENT);
    lumbra::sqlite3_step(s);
    lumbra::sqlite3_finalize(s);
    lumbra::sqlite3_prepare_v2(Connection(),
                               "SELECT typeof(n) <> 'text', CAST(?1 AS INTEGER), CAST(?1 AS REAL) FROM temp.num", -1,
                               &s, nullptr);
    lumbra::sqlite3_bind_text(s, 1, Bytes.data(), static_cast<int>(Bytes.size()), SQLITE_TRANSIENT);
    lumbra::sqlite3_step(s);
    const bool number = lumbra::sqlite3_column_int(s, 0) != 0;
    I = lumbra::sqlite3_column_int64(s, 1);
    D = lumbra::sqlite3_column_double(s, 2);
    lumbra::sqlite3_finalize(s);
    return number;
  }

  // The field's value against SQLite's; empty when they agree.
  std::string Compare(TField& F, const Cell& C) {
    const std::string what = F.FieldName() + " (type " + std::to_string(F.DataType()) + ", SQLite storage class " +
                             std::to_string(C.Type) + ")";
    if (C.Type == SQLITE_NULL) return F.IsNull() ? "" : what + ": null expected";
    switch (F.DataType()) {
      case ftLargeint:
      case ftAutoInc:
      case ftInteger:
      case ftSmallint:
      case ftWord: {
        std::int64_t i = C.I;
        double d = 0;
        if (C.Type == SQLITE_TEXT || C.Type == SQLITE_BLOB) {
          if (!AsNumber(C.Bytes, i, d)) return F.IsNull() ? "" : what + ": no number, null expected";
        } else if (C.Type == SQLITE_FLOAT) {
          return what + ": a real in an integer field";
        }
        if (F.IsNull()) return what + ": null instead of " + std::to_string(i);
        return F.AsLargeInt() == i ? ""
                                   : what + ": " + std::to_string(F.AsLargeInt()) + " instead of " + std::to_string(i);
      }
      case ftFloat: {
        double d = C.D;
        std::int64_t i = 0;
        if ((C.Type == SQLITE_TEXT || C.Type == SQLITE_BLOB) && !AsNumber(C.Bytes, i, d))
          return F.IsNull() ? "" : what + ": no number, null expected";
        if (F.IsNull()) return what + ": null instead of a number";
        return F.AsFloat() == d ? "" : what + ": " + F.AsString() + " instead of " + C.Bytes;
      }
      case ftWideString:
        return !F.IsNull() && F.AsWideString() == C.Text
                   ? ""
                   : what + ": '" + F.AsString() + "' instead of '" + C.Bytes + "'";
      case ftString:
        return !F.IsNull() && F.AsString() == C.Text8 ? ""
                                                      : what + ": '" + F.AsString() + "' instead of '" + C.Text8 + "'";
      case ftBlob:
      case ftMemo:
      case ftGraphic:
      case ftBytes:
      case ftVarBytes: {
        // A zero-length blob reads as null (the record cache's rule). The
        // bytes are read from the record cache itself.
        if (C.Bytes.empty()) return F.IsNull() ? "" : what + ": null expected for an empty blob";
        const platform::TMemoryStream* stream =
            ds.Recordset().GetMemoryStream(ds.Recordset().Records(ds.RecNo() - 1), F.Tag());
        if (!stream) return what + ": null instead of bytes";
        const std::vector<std::uint8_t> bytes = stream->Bytes();
        return std::string(bytes.begin(), bytes.end()) == C.Bytes ? "" : what + ": other bytes";
      }
      default:
        return what + ": a type this comparison does not know";
    }
  }

  test::TempDir dir;
  TLumbraDatabase db;
  TLumbraDataset ds;
};

TEST_F(SelectFidelityTest, EveryShapeShowsWhatSQLiteReturnsOrIsRefused) {
  lumbra::sqlite3_exec(Connection(), "CREATE TEMP TABLE num(n NUMERIC)", nullptr, nullptr, nullptr);
  const std::vector<std::string> corpus = {
      // Plain, positional and named orders.
      "SELECT * FROM tab0",
      "SELECT pk, col0 FROM tab0 ORDER BY 2 DESC",
      "SELECT col2, pk FROM tab0 ORDER BY col2, 2 DESC",
      "SELECT pk, col0 FROM tab0 ORDER BY 2 LIMIT 3 OFFSET 1",
      "SELECT col4, col1, col3 FROM tab0 ORDER BY pk",
      // DISTINCT, grouping, aggregates, HAVING.
      "SELECT DISTINCT col2 FROM tab0",
      "SELECT DISTINCT cor0.t0 FROM tab1, tab0, tab1 AS cor0",
      "SELECT t0, count(*) FROM tab1 GROUP BY 1",
      "SELECT t0, count(*) AS n FROM tab1 GROUP BY t0 HAVING count(*) > 1",
      "SELECT t0 FROM tab1 GROUP BY t0 ORDER BY 1 DESC",
      "SELECT sum(pk), avg(col1), max(col2), min(pk), count(col0) FROM tab0",
      // Joins with aliases and self-joins.
      "SELECT tab0.pk, tab1.name FROM tab0 JOIN tab1 ON tab1.t0 = tab0.pk ORDER BY 1, 2",
      "SELECT a.pk, b.name FROM tab1 a LEFT JOIN tab1 b ON b.pk = a.t0 ORDER BY a.pk",
      "SELECT cor0.name, tab1.name FROM tab1, tab1 AS cor0 WHERE cor0.pk = tab1.t0 ORDER BY tab1.pk",
      "SELECT * FROM tab1 a, tab1 b WHERE a.pk = b.pk + 1",
      "SELECT b.*, a.name FROM tab1 a JOIN tab1 b ON a.t0 = b.pk",
      // Sub-selects in the result and in FROM.
      "SELECT pk, (SELECT count(*) FROM tab1 WHERE t0 = tab0.pk) AS c FROM tab0",
      "SELECT x.pk, x.col2 FROM (SELECT * FROM tab0 WHERE pk < 4) AS x ORDER BY 1 DESC",
      "SELECT pk FROM tab0 WHERE pk IN (SELECT t0 FROM tab1) ORDER BY pk DESC",
      // Compound selects.
      "SELECT pk FROM tab0 UNION SELECT t0 FROM tab1 ORDER BY 1",
      "SELECT pk FROM tab0 INTERSECT SELECT t0 FROM tab1",
      "SELECT pk FROM tab0 EXCEPT SELECT t0 FROM tab1",
      "SELECT pk, col2 FROM tab0 UNION ALL SELECT pk, name FROM tab1",
      // WITH and VALUES.
      "WITH c AS (SELECT pk, col0 FROM tab0 WHERE col0 IS NOT NULL) SELECT * FROM c ORDER BY 2",
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4) SELECT i FROM n",
      "VALUES (1, 'a', NULL), (2, 'b', 3.5)",
      // Window functions.
      "SELECT pk, row_number() OVER (ORDER BY pk DESC) FROM tab0",
      "SELECT pk, sum(pk) OVER (ORDER BY pk ROWS 1 PRECEDING) AS s FROM tab0",
      // Expressions and NULLs.
      "SELECT pk * 2 + 1, col2 || '!', NULL, typeof(col4) FROM tab0",
      "SELECT col0, col1, col2, col3, col4 FROM tab0 WHERE col0 IS NULL OR col2 IS NULL",
      "SELECT CAST(col4 AS REAL), length(col3) FROM tab0",
      "SELECT pk, replace(printf('%80d', pk), ' ', 'x') AS long_text FROM tab0",
      // Views.
      "SELECT * FROM v0",
      "SELECT v0.pk, tab1.name FROM v0, tab1 WHERE tab1.t0 = v0.pk",
      // Not queries, and a query SQLite refuses.
      "UPDATE tab1 SET name = 'changed'",
      "WITH x AS (SELECT 1) DELETE FROM tab1",
      "SELECT nothing FROM tab0",
  };
  // The statements that open writable; every other one opens read-only or
  // is refused.
  const std::vector<std::string> expectedWritable = {
      "SELECT * FROM tab0",
      "SELECT pk, col0 FROM tab0 ORDER BY 2 DESC",
      "SELECT col2, pk FROM tab0 ORDER BY col2, 2 DESC",
      "SELECT pk, col0 FROM tab0 ORDER BY 2 LIMIT 3 OFFSET 1",
      "SELECT col4, col1, col3 FROM tab0 ORDER BY pk",
      "SELECT tab0.pk, tab1.name FROM tab0 JOIN tab1 ON tab1.t0 = tab0.pk ORDER BY 1, 2",
      "SELECT a.pk, b.name FROM tab1 a LEFT JOIN tab1 b ON b.pk = a.t0 ORDER BY a.pk",
      "SELECT cor0.name, tab1.name FROM tab1, tab1 AS cor0 WHERE cor0.pk = tab1.t0 ORDER BY tab1.pk",
      "SELECT * FROM tab1 a, tab1 b WHERE a.pk = b.pk + 1",
      "SELECT b.*, a.name FROM tab1 a JOIN tab1 b ON a.t0 = b.pk",
      "SELECT pk FROM tab0 WHERE pk IN (SELECT t0 FROM tab1) ORDER BY pk DESC",
      "SELECT col0, col1, col2, col3, col4 FROM tab0 WHERE col0 IS NULL OR col2 IS NULL",
      // tab1.name only: v0.pk comes through a view and is read-only.
      "SELECT v0.pk, tab1.name FROM v0, tab1 WHERE tab1.t0 = v0.pk",
  };
  const std::vector<std::string> expectedRefused = {
      "UPDATE tab1 SET name = 'changed'",
      "WITH x AS (SELECT 1) DELETE FROM tab1",
      "SELECT nothing FROM tab0",
  };

  std::vector<std::string> writable, refused;
  for (const std::string& sql : corpus) {
    SCOPED_TRACE(sql);
    ds.Close();
    try {
      // SQLite's refusal comes as soon as the text is given.
      ds.SetSQLText(sql);
      ds.Open();
    } catch (const platform::EDatabaseError& E) {
      const std::string msg = E.what();
      EXPECT_FALSE(msg.empty());
      EXPECT_EQ(msg.find("No Error"), std::string::npos);
      refused.push_back(sql);
      continue;
    }
    ASSERT_TRUE(ds.Active());
    if (ds.CanModify()) writable.push_back(sql);
    int columns = 0;
    const Rows rows = Reference(sql, columns);
    ASSERT_EQ(ds.FieldCount(), columns);
    ASSERT_EQ(ds.RecordCount(), static_cast<int>(rows.size()));
    ds.First();
    for (const auto& row : rows) {
      for (int c = 0; c < columns; ++c) {
        const std::string diff = Compare(*ds.Fields()[c], row[static_cast<std::size_t>(c)]);
        EXPECT_EQ(diff, "") << "record " << ds.RecNo();
      }
      ds.Next();
    }
  }
  EXPECT_EQ(writable, expectedWritable);
  EXPECT_EQ(refused, expectedRefused);
  // Nothing was run that changes a row.
  int columns = 0;
  EXPECT_EQ(Reference("SELECT count(*) FROM tab1 WHERE name = 'changed'", columns)[0][0].I, 0);
  EXPECT_EQ(Reference("SELECT count(*) FROM tab1", columns)[0][0].I, 5);
}

// The text SQLite is given for each mended rewriting.
TEST_F(SelectFidelityTest, StatementsSQLiteReceives) {
  struct Case {
    const char* Sql;
    const char* Sent;
  };
  const std::vector<Case> cases = {
      // The rowid column goes last: ORDER BY 2 still sorts by col0.
      {"SELECT pk, col0 FROM tab0 ORDER BY 2 DESC", " SELECT  pk, col0, \"tab0\"._Rowid_ FROM  tab0 ORDER BY  2 DESC;"},
      // No rowid where rows do not stand for one table row.
      {"SELECT DISTINCT cor0.t0 FROM tab1, tab0, tab1 AS cor0",
       " SELECT  DISTINCT cor0.t0 FROM  tab1, tab0, tab1 AS cor0;"},
      {"SELECT t0 FROM tab1 GROUP BY 1", " SELECT  t0 FROM  tab1 GROUP BY  1;"},
      {"SELECT pk FROM tab0 UNION SELECT t0 FROM tab1", " SELECT  pk FROM  tab0 UNION SELECT t0 FROM tab1;"},
      // The rowid of the instance each column comes from.
      {"SELECT cor0.name, tab1.pk FROM tab1, tab0, tab1 AS cor0",
       " SELECT  cor0.name, tab1.pk, \"cor0\"._Rowid_, \"tab1\"._Rowid_ FROM  tab1, tab0, tab1 AS cor0;"},
      // Other queries run as written.
      {"WITH c AS (SELECT pk FROM tab0) SELECT * FROM c", "WITH c AS (SELECT pk FROM tab0) SELECT * FROM c"},
      {"VALUES (1, 2)", "VALUES (1, 2)"},
  };
  for (const Case& c : cases) {
    ds.Close();
    ds.SetSQLText(c.Sql);
    test::StartTrace(Connection());
    ds.Open();
    const std::vector<std::string> sent = test::Traced();
    ASSERT_FALSE(sent.empty()) << c.Sql;
    std::string last = sent.back();
    while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
    EXPECT_EQ(last, c.Sent) << c.Sql;
    test::ClearTrace();
  }
}

// An edit through a self-join writes exactly the row shown, by the rowid of
// the instance the edited column comes from.
TEST_F(SelectFidelityTest, EditThroughASelfJoinChangesTheRowShown) {
  ds.SetSQLText(
      "SELECT tab1.pk, tab1.name, cor0.pk AS boss, cor0.name AS bossname FROM tab1, tab1 AS cor0 "
      "WHERE cor0.pk = tab1.t0 ORDER BY tab1.pk DESC");
  ds.Open();
  ASSERT_TRUE(ds.CanModify());
  // First record: pk 5 ('two'), whose boss is pk 2 ('uno'). Fields are
  // named after their table columns, so they are taken by position.
  TField& bossName = *ds.Fields()[3];
  TField& name = *ds.Fields()[1];
  ASSERT_EQ(ds.Fields()[0]->AsLargeInt(), 5);
  ASSERT_EQ(ds.Fields()[2]->AsLargeInt(), 2);
  int columns = 0;
  const Rows before = Reference("SELECT pk, t0, name FROM tab1 ORDER BY pk", columns);
  ds.Edit();
  bossName.SetAsString("UNO");
  ds.Post();
  const Rows after = Reference("SELECT pk, t0, name FROM tab1 ORDER BY pk", columns);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t r = 0; r < after.size(); ++r) {
    const std::string expected = after[r][0].I == 2 ? "UNO" : before[r][2].Bytes;
    EXPECT_EQ(after[r][2].Bytes, expected) << "pk " << after[r][0].I;
  }
  // The other copy's name is its own row.
  ds.Edit();
  name.SetAsString("TWO");
  ds.Post();
  const Rows last = Reference("SELECT name FROM tab1 WHERE pk IN (2, 5) ORDER BY pk", columns);
  EXPECT_EQ(last[0][0].Bytes, "UNO");
  EXPECT_EQ(last[1][0].Bytes, "TWO");
}

// The missing side of an outer join has no row: a value set there is not
// written anywhere, not even to a row whose rowid is 0.
TEST_F(SelectFidelityTest, TheMissingSideOfAnOuterJoinIsNoRowToWrite) {
  db.GetEngine().ExecSQL("INSERT INTO tab1 VALUES (0, NULL, 'zero')");
  ds.SetSQLText("SELECT a.pk, a.name, b.name FROM tab1 a LEFT JOIN tab1 b ON b.pk = a.t0 WHERE a.pk = 4");
  ds.Open();
  ASSERT_EQ(ds.RecordCount(), 1);
  ASSERT_TRUE(ds.Fields()[2]->IsNull());
  ds.Edit();
  ds.Fields()[2]->SetAsString("lost");
  EXPECT_THROW(ds.Post(), platform::EDatabaseError);
  ds.Cancel();
  int columns = 0;
  EXPECT_EQ(Reference("SELECT name FROM tab1 WHERE pk = 0", columns)[0][0].Bytes, "zero");
  EXPECT_EQ(Reference("SELECT count(*) FROM tab1 WHERE name = 'lost'", columns)[0][0].I, 0);
  // The side that has a row is written as usual.
  ds.Edit();
  ds.Fields()[1]->SetAsString("four!");
  ds.Post();
  EXPECT_EQ(Reference("SELECT name FROM tab1 WHERE pk = 4", columns)[0][0].Bytes, "four!");
}

// A record made only of an outer join's missing side has no row to delete:
// the delete fails and the record stays; a record with a row on the other
// side deletes that row.
TEST_F(SelectFidelityTest, ARecordWithNoRowIsNotDeleted) {
  ds.SetSQLText("SELECT b.pk, b.name FROM tab1 a LEFT JOIN tab1 b ON b.pk = a.t0 WHERE a.pk = 4");
  ds.Open();
  ASSERT_EQ(ds.RecordCount(), 1);
  ASSERT_TRUE(ds.Fields()[0]->IsNull());
  EXPECT_THROW(ds.Delete(), platform::EDatabaseError);
  EXPECT_EQ(ds.RecordCount(), 1);
  int columns = 0;
  EXPECT_EQ(Reference("SELECT count(*) FROM tab1", columns)[0][0].I, 5);
  ds.Close();
  ds.SetSQLText("SELECT a.pk, b.name FROM tab1 a LEFT JOIN tab1 b ON b.pk = a.t0 WHERE a.pk = 4");
  ds.Open();
  ds.Delete();
  EXPECT_EQ(ds.RecordCount(), 0);
  EXPECT_EQ(Reference("SELECT count(*) FROM tab1 WHERE pk = 4", columns)[0][0].I, 0);
  EXPECT_EQ(Reference("SELECT count(*) FROM tab1", columns)[0][0].I, 4);
}

// A column whose table instance cannot be told is shown but not editable.
TEST_F(SelectFidelityTest, AColumnOfAnUntoldInstanceIsReadOnly) {
  ds.SetSQLText("SELECT a.pk, (b.name) AS n FROM tab1 a, tab1 b WHERE b.pk = a.t0");
  ds.Open();
  EXPECT_TRUE(ds.CanModify());
  EXPECT_FALSE(ds.Fields()[0]->ReadOnly());
  EXPECT_TRUE(ds.Fields()[1]->ReadOnly());
  ds.Edit();
  EXPECT_THROW(ds.Fields()[1]->SetAsString("x"), platform::EDatabaseError);
  ds.Cancel();
}

TEST_F(SelectFidelityTest, AStatementThatIsNoQueryIsRefusedClearly) {
  db.Options().SetLogErrors(true);
  ds.SetSQLText("UPDATE tab1 SET name = 'x'");
  EXPECT_THROW(ds.Open(), platform::EDatabaseError);
  EXPECT_FALSE(ds.Active());
  const auto& log = db.DatabaseError().ErrorStringList();
  bool found = false;
  for (int i = 0; i < log.Count(); ++i)
    found =
        found || log[i].find("Only a query (SELECT, VALUES or WITH ... SELECT) can be opened.") != std::string::npos;
  EXPECT_TRUE(found);
}

// Floats show their whole value: the shortest text that reads back as the
// same double, whatever precision the declared type gave the field.
TEST_F(SelectFidelityTest, FloatsShowTheirShortestExactText) {
  ds.SetSQLText("SELECT pk, col1 FROM tab0 ORDER BY pk");
  ds.Open();
  const std::vector<std::string> expected = {"922.38", "0.125", "", "", "1.0e+300", "-2.5", "3.0"};
  for (const std::string& text : expected) {
    EXPECT_EQ(ds.FieldByName("col1")->AsString(), text) << ds.RecNo();
    ds.Next();
  }
}

// Opening the same text again reuses the prepared statement and what was
// built on it; a change of the schema prepares it anew.
TEST_F(SelectFidelityTest, ReopeningTheSameTextReusesItsStatementUntilTheSchemaChanges) {
  ds.SetSQLText("SELECT * FROM tab1");
  ds.Open();
  EXPECT_EQ(ds.FieldCount(), 3);
  ds.Close();
  sqlite3_stmt* kept = ds.SQLSelectStmt().StmtHandle();
  ASSERT_NE(kept, nullptr);
  ds.Open();
  EXPECT_EQ(ds.SQLSelectStmt().StmtHandle(), kept);
  EXPECT_EQ(ds.RecordCount(), 5);
  ds.Close();

  // another connection changes the table
  test::SqliteFile(dir.File("fix.db")).Exec("ALTER TABLE tab1 ADD COLUMN extra integer DEFAULT 5");
  // Prepared again: the new column is not in the schema read at connect.
  EXPECT_THROW(ds.Open(), platform::EDatabaseError);
  db.RefreshDefinitions();
  ds.Open();
  ASSERT_EQ(ds.FieldCount(), 4);
  EXPECT_EQ(ds.Fields()[3]->AsLargeInt(), 5);
  ds.Close();
  // The kept statements go before the connection does.
  db.Close();
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(ds.SQLSelectStmt().StmtHandle(), nullptr);
}

// The component set's own file kind keeps 32-bit integer fields: a stored
// value that does not fit stops the open with a message that names the
// table, the column and the value. A plain SQLite file reads it as stored.
TEST(SelectValues, AValueThatDoesNotFitItsFieldIsAnErrorNotAnotherNumber) {
  test::TempDir dir;
  for (const char* file : {"own.lb3", "plain.db"}) {
    test::MakeDatabaseFile(dir.File(file),
                           "CREATE TABLE big(n integer, s smallint); INSERT INTO big VALUES (3000000000, 1);");
    TLumbraDatabase db;
    db.SetFDatabase(dir.File(file));
    db.Open();
    TLumbraDataset ds;
    ds.SetFDatabase(&db);
    ds.SetFDatasetName("big");
    if (std::string(file) == "own.lb3") {
      try {
        ds.Open();
        ADD_FAILURE() << "opened";
      } catch (const platform::EDatabaseError& E) {
        // The open fails and carries the fetch's reason.
        EXPECT_STREQ(E.what(), "TLumbraDataset.InternalOpen : Cannot Open Dataset.");
        EXPECT_EQ(E.Reason,
                  "TLumbraRecordset.FetchRecords : The value 3000000000 of column big.n does not fit its field of type "
                  "Integer.");
      }
      EXPECT_FALSE(ds.Active());
      db.GetEngine().ExecSQL("UPDATE big SET n = 1, s = 70000");
      try {
        ds.Open();
        ADD_FAILURE() << "opened";
      } catch (const platform::EDatabaseError& E) {
        EXPECT_EQ(
            E.Reason,
            "TLumbraRecordset.FetchRecords : The value 70000 of column big.s does not fit its field of type Smallint.");
      }
    } else {
      ds.Open();
      EXPECT_EQ(ds.FieldByName("n")->DataType(), ftLargeint);
      EXPECT_EQ(ds.FieldByName("n")->AsLargeInt(), 3000000000LL);
    }
    ds.Close();
    db.Close();
  }
}

}  // namespace

namespace {

// A column shown twice is one column of the row: a value set in either of
// its fields reaches the file on insert (the first that holds one) and on
// edit.
TEST_F(SelectFidelityTest, AColumnShownTwiceTakesTheValueSetInEitherField) {
  ds.SetSQLText("SELECT name AS a, t0, name AS b FROM tab1");
  ds.Open();
  ASSERT_TRUE(ds.CanModify());
  struct Case {
    const char* A;  // nullptr: left null
    const char* B;
    const char* Stored;
  };
  const std::vector<Case> cases = {{nullptr, "second", "second"},
                                   {"first", nullptr, "first"},
                                   {"first", "second", "first"},
                                   {nullptr, nullptr, nullptr}};
  int columns = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Stored ? c.Stored : "null");
    ds.Append();
    ds.Fields()[1]->SetAsInteger(77);
    if (c.A) ds.Fields()[0]->SetAsString(c.A);
    if (c.B) ds.Fields()[2]->SetAsString(c.B);
    ds.Post();
    const Rows rows = Reference("SELECT name FROM tab1 WHERE t0 = 77", columns);
    ASSERT_EQ(rows.size(), 1u);
    if (c.Stored)
      EXPECT_EQ(rows[0][0].Bytes, c.Stored);
    else
      EXPECT_EQ(rows[0][0].Type, SQLITE_NULL);
    ds.Delete();
  }
  ds.First();
  ds.Edit();
  ds.Fields()[2]->SetAsString("edited");
  ds.Post();
  EXPECT_EQ(Reference("SELECT count(*) FROM tab1 WHERE name = 'edited'", columns)[0][0].I, 1);
}

}  // namespace
namespace {

// Tables whose columns take the rowid's names, as other programs make them:
// a column named rowid or oid is that column; the table's own rowid, which
// SQLite then reports under the same name, is shown but never written.
TEST(SelectValues, ColumnsNamedLikeTheRowidAreThemselves) {
  test::TempDir dir;
  const std::string file = dir.File("rowids.db");
  // Made through SQLite alone (in its default encoding), as another
  // program makes it; the loader only brings SQLite's entry points in.
  test::SqliteFile loader(dir.File("loader.db"));
  sqlite3* raw = nullptr;
  ASSERT_EQ(lumbra::sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(lumbra::sqlite3_exec(raw,
                                 "CREATE TABLE r(rowid TEXT, oid INT, v);"
                                 "INSERT INTO r VALUES ('r1', 10, 'a'), ('r2', 20, NULL);"
                                 "CREATE TABLE n(name TEXT, oid TEXT);"
                                 "INSERT INTO n VALUES ('apple', 'o1'), ('pear', 'o2');",
                                 nullptr, nullptr, nullptr),
            SQLITE_OK);
  lumbra::sqlite3_close(raw);
  TLumbraDatabase db;
  db.SetFDatabase(file);
  db.Open();
  TLumbraDataset ds;
  ds.SetFDatabase(&db);
  struct Case {
    const char* Sql;
    int Field;          // the field edited
    const char* Value;  // set as text
    bool Written;       // false: the field is read-only
    const char* Check;  // a count that must be 1 afterwards
  };
  const std::vector<Case> cases = {
      {"SELECT r._rowid_, r.rowid, v FROM r", 0, "77", false,
       "SELECT count(*) FROM r WHERE rowid = 'r1' AND _rowid_ = 1"},
      {"SELECT r._rowid_, r.rowid, v FROM r", 1, "changed", true,
       "SELECT count(*) FROM r WHERE rowid = 'changed' AND _rowid_ = 1"},
      {"SELECT oid, v FROM r", 0, "11", true, "SELECT count(*) FROM r WHERE oid = 11 AND _rowid_ = 1"},
      {"SELECT rowid, name FROM n", 0, "77", false, "SELECT count(*) FROM n WHERE name = 'apple' AND _rowid_ = 1"},
      {"SELECT rowid, name FROM n", 1, "fig", true, "SELECT count(*) FROM n WHERE name = 'fig' AND _rowid_ = 1"},
      {"SELECT oid, name FROM n", 0, "o9", true, "SELECT count(*) FROM n WHERE oid = 'o9' AND _rowid_ = 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Sql) + " field " + std::to_string(c.Field));
    ds.SetSQLText(c.Sql);
    ds.Open();  // SQLite runs each of them: so must the dataset
    ASSERT_TRUE(ds.CanModify());
    ds.First();
    // What SQLite shows in the first row.
    sqlite3_stmt* s = nullptr;
    lumbra::sqlite3_prepare_v2(db.GetEngine().ConnectionHandle(), c.Sql, -1, &s, nullptr);
    ASSERT_EQ(lumbra::sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(ds.Fields()[c.Field]->AsString(), reinterpret_cast<const char*>(lumbra::sqlite3_column_text(s, c.Field)));
    lumbra::sqlite3_finalize(s);
    EXPECT_EQ(ds.Fields()[c.Field]->ReadOnly(), !c.Written);
    if (c.Written) {
      ds.Edit();
      ds.Fields()[c.Field]->SetAsString(c.Value);
      ds.Post();
    }
    // An insert never names the table's rowid under a column's name.
    ds.Append();
    ds.Fields()[1]->SetAsString("added");
    ds.Post();
    lumbra::sqlite3_prepare_v2(db.GetEngine().ConnectionHandle(), c.Check, -1, &s, nullptr);
    lumbra::sqlite3_step(s);
    EXPECT_EQ(lumbra::sqlite3_column_int(s, 0), 1) << c.Check;
    lumbra::sqlite3_finalize(s);
    ds.Close();
  }
}

}  // namespace
