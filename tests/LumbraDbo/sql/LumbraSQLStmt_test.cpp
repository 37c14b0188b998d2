// The statement model: statement kinds, quoting, sections, and the rowid
// columns and result schema of a SELECT prepared on a real connection.
#include "LumbraDbo/sql/LumbraSQLStmt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LumbraApi_v3.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/database/LumbraDatabaseOptions.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "platform/Exceptions.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

using namespace lumbra;

namespace {

TEST(StmtType, FirstKeywordDecides) {
  struct Case {
    const char* Sql;
    StmtType Type;
  };
  const std::vector<Case> cases = {
      {"SELECT * FROM t", stSelect},
      {"  select created, CreatedBy FROM CreatedItems", stSelect},  // "create" inside names
      {"SELECT * FROM t WHERE a = 'UPDATE' OR b = 'DELETE'", stSelect},
      {"\n(SELECT 1)", stSelect},
      {"/* create */ -- insert\nSELECT 1", stSelect},
      {"CREATE TEMPORARY TABLE x(a)", stCreate},
      {"create temp  table x(a)", stCreateTable},
      {"CREATE\tTABLE x(a)", stCreateTable},
      {"CREATE VIEW v AS SELECT 1", stCreateTable},
      {"INSERT INTO t SELECT * FROM u", stInsert},
      {"update t set a = (select 1)", stUpdate},
      {"DELETE FROM t WHERE a IN (SELECT a FROM u)", stDelete},
      {"", stUnknown},
      {"PRAGMA table_info(t)", stUnknown},
      {"SELECTED", stUnknown},
      {"CREATETABLE x", stUnknown},
      {"WITH a AS (SELECT 1) SELECT * FROM a", stUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(GetStmtType(c.Sql), c.Type) << c.Sql;
}

TEST(SQLSections, SplitAndJoin) {
  // Each section is its keyword as written, one blank, and the text up to the
  // next section, trimmed; joining puts a blank before each section.
  struct Case {
    const char* Sql;
    std::vector<std::pair<const char*, const char*>> Sections;  // name, value
    const char* Joined;
  };
  const std::vector<Case> cases = {
      // The worked example (brackets are ordinary text to the sections).
      {"SELECT * FROM [Customers];",
       {{"SELECT", "SELECT  *"}, {"FROM", "FROM  [Customers];"}, {"WHERE", ""}},
       " SELECT  * FROM  [Customers];"},
      // Lower-case keywords keep their spelling and are found by the upper-case names.
      {"select a from t where a = 1 order by a",
       {{"SELECT", "select  a"}, {"FROM", "from  t"}, {"WHERE", "where  a = 1"}, {"ORDER BY", "order by  a"}},
       " select  a from  t where  a = 1 order by  a;"},
      // A sub-select stays inside the section it stands in.
      {"SELECT a, (SELECT max(b) FROM u WHERE u.a = t.a) FROM t WHERE b IN (SELECT b FROM u) ORDER BY a",
       {{"SELECT", "SELECT  a, (SELECT max(b) FROM u WHERE u.a = t.a)"},
        {"FROM", "FROM  t"},
        {"WHERE", "WHERE  b IN (SELECT b FROM u)"},
        {"ORDER BY", "ORDER BY  a"}},
       " SELECT  a, (SELECT max(b) FROM u WHERE u.a = t.a) FROM  t WHERE  b IN (SELECT b FROM u) ORDER BY  a;"},
      // A compound SELECT: a keyword out of order continues its section.
      {"SELECT a FROM t GROUP BY a UNION SELECT b FROM u WHERE c = 2",
       {{"SELECT", "SELECT  a"},
        {"FROM", "FROM  t"},
        {"WHERE", ""},
        {"GROUP BY", "GROUP BY  a UNION SELECT b FROM u WHERE c = 2"}},
       " SELECT  a FROM  t GROUP BY  a UNION SELECT b FROM u WHERE c = 2;"},
      // Keywords and semicolons inside quoted names, literals and comments.
      {"SELECT \"from;x\" FROM t WHERE a = 'x; where' -- from;\n;;",
       {{"SELECT", "SELECT  \"from;x\""}, {"FROM", "FROM  t"}, {"WHERE", "WHERE  a = 'x; where' -- from;\n;;"}},
       " SELECT  \"from;x\" FROM  t WHERE  a = 'x; where' -- from;\n;"},
      {"SELECT DISTINCT a, b FROM t LIMIT 3",
       {{"SELECT", "SELECT  DISTINCT a, b"}, {"FROM", "FROM  t"}, {"LIMIT", "LIMIT  3"}},
       " SELECT  DISTINCT a, b FROM  t LIMIT  3;"},
  };
  for (const Case& c : cases) {
    TLumbraSQLStmt stmt(nullptr);
    stmt.SetSQL(c.Sql);
    EXPECT_EQ(stmt.SQLType(), stSelect) << c.Sql;
    ASSERT_EQ(stmt.SQLSections().Count(), 8) << c.Sql;
    for (const auto& [name, value] : c.Sections)
      EXPECT_EQ(stmt.SQLSections().GetSectionText(name), value) << c.Sql << " / " << name;
    EXPECT_EQ(stmt.SQL(), c.Joined) << c.Sql;
  }
}

TEST(SQLSections, OtherKindsAndEdits) {
  TLumbraSQLStmt stmt(nullptr);
  EXPECT_EQ(stmt.SQL(), "");
  EXPECT_EQ(stmt.SQLSections().Count(), 0);
  stmt.SetSQL("UPDATE t SET a = 'x;y'");  // not a SELECT: no sections, the text as given
  EXPECT_EQ(stmt.SQLSections().Count(), 0);
  EXPECT_EQ(stmt.SQL(), "UPDATE t SET a = 'x;y'");

  stmt.SetSQL("select * from t where a = 1");
  TLumbraSQLSections& s = stmt.SQLSections();
  EXPECT_EQ(s.Names(0), "select");
  s.ReplaceSectionText("WHERE", "  WHERE b = 2\r\n");  // trimmed, same place, the new spelling
  EXPECT_EQ(s.IndexOfName("WHERE"), 2);
  EXPECT_EQ(s[2], "WHERE=WHERE b = 2");
  s.ReplaceSectionText("NOPE", "x");  // no such line: nothing
  EXPECT_EQ(s.Count(), 8);
  EXPECT_EQ(stmt.SQL(), " select  * from  t WHERE b = 2;");
  s.ReplaceSectionTextFromSQLSections(&stmt.OriginalSQLSections(), "WHERE");
  EXPECT_EQ(stmt.SQL(), " select  * from  t where  a = 1;");
  s.SetSectionText("WHERE", "");  // an empty text removes the line
  EXPECT_EQ(s.Count(), 7);
  s.ReplaceSectionTextFromSQLSections(&stmt.OriginalSQLSections(), "");
  EXPECT_EQ(s.Count(), 8);
  s.ReplaceSectionText("WHERE", "");
  stmt.RestoreOriginalStmt();
  EXPECT_EQ(stmt.SQL(), " select  * from  t where  a = 1;");
}

TEST(Quoting, FourStyles) {
  struct Case {
    TLumbraQuoteStyle Style;
    const char* Name;
    const char* Quoted;
  };
  const std::vector<Case> cases = {
      {qsDoubleQuote, "Orders", "\"Orders\""},
      {qsDoubleQuote, "main.Orders", "\"main\".\"Orders\""},
      {qsDoubleQuote, "we\"ird", "\"we\"\"ird\""},
      {qsBracket, "Orders", "[Orders]"},
      {qsBracket, "main.Orders", "[main].[Orders]"},
      {qsBracket, "a]b", "\"a]b\""},
      {qsBracket, "q\"]", "\"q\"\"]\""},
      {qsBracket, "x[y", "[x[y]"},
      {qsGraveQuote, "main.Orders", "`main`.`Orders`"},
      {qsGraveQuote, "x`y", "`x``y`"},
      {qsNone, "main.Orders", "main.Orders"},
      {qsNone, "", ""},
      {qsDoubleQuote, "", ""},
  };
  TLumbraDatabase db;
  for (const Case& c : cases) {
    db.Options().SetQuoteStyle(c.Style);
    TLumbraSQLStmt stmt(&db);
    std::string s = c.Name;
    stmt.QuoteString(s);
    EXPECT_EQ(s, c.Quoted) << c.Name << " style " << int(c.Style);
  }

  db.Options().SetQuoteStyle(qsBracket);
  TLumbraSQLStmt stmt(&db);
  std::string s = "\"main\".\"Orders\"";
  stmt.UnquoteString(s, true);
  EXPECT_EQ(s, "main.Orders");
  s = "[main].[Or\"ders]";
  stmt.UnquoteString(s, false);  // only the style's own characters
  EXPECT_EQ(s, "main.Or\"ders");
  std::string one = "a.b";
  stmt.QuoteNamePart(one);
  EXPECT_EQ(one, "[a.b]");
}

TEST(Quoting, NamesReachExactlyTheirObject) {
  test::TempDir dir;
  TLumbraDatabase db;
  db.GetEngine().OpenDatabase(dir.File("q.lb3"), "");
  const std::vector<std::string> names = {"we\"ird", "a]b", "x`y", "pl[ain", "it's"};
  for (const std::string& n : names) {
    std::string sql = "CREATE TABLE " + QuoteSQLNamePart(n, u'"', u'"') + "(v)";
    db.GetEngine().ExecSQL(sql);
    db.GetEngine().ExecSQL("INSERT INTO " + QuoteSQLNamePart(n, u'"', u'"') + " VALUES ('" + n.substr(0, 1) + "')");
  }
  for (TLumbraQuoteStyle style : {qsDoubleQuote, qsBracket, qsGraveQuote}) {
    db.Options().SetQuoteStyle(style);
    TLumbraSQLStmt stmt(&db);
    for (const std::string& n : names) {
      std::string quoted = n;
      stmt.QuoteString(quoted);
      sqlite3_stmt* h = nullptr;
      ASSERT_TRUE(db.GetEngine().PrepareStmt(h, "SELECT v FROM " + quoted, 3)) << quoted;
      ASSERT_EQ(lumbra::sqlite3_step(h), SQLITE_ROW) << quoted;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(lumbra::sqlite3_column_text(h, 0))), n.substr(0, 1))
          << quoted;
      db.GetEngine().UnprepareStmt(h);
    }
  }
  db.GetEngine().CloseDatabase();
}

// A SELECT prepared through a dataset's statement, on a database whose
// schema was read.
class SelectStmtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.SetName("Db");
    db.SetFDatabase(test::MakeDatabaseFile(dir.File("s.lb3"),
                                           "CREATE TABLE Customers(id INTEGER PRIMARY KEY, name TEXT);"
                                           "CREATE TABLE orders(id INTEGER PRIMARY KEY, cust INTEGER, total FLOAT);"
                                           "CREATE TABLE w(k TEXT PRIMARY KEY, v) WITHOUT ROWID;"
                                           "CREATE TABLE r(rowid TEXT, _rowid_ TEXT, v INTEGER);"
                                           "CREATE VIEW cv AS SELECT * FROM Customers;"));
    db.Open();
    ds.SetFDatabase(&db);
  }
  void TearDown() override {
    ds.SetFDatabase(nullptr);
    db.Close();
  }
  void Exec(const std::string& sql) { db.GetEngine().ExecSQL(sql); }
  TLumbraSelectStmt& Prepared(const std::string& sql) {
    TLumbraSelectStmt& s = ds.SQLSelectStmt();
    s.SetSQL(sql);
    s.Prepare();
    return s;
  }

  test::TempDir dir;
  TLumbraDatabase db;
  TLumbraDataset ds;
};

TEST_F(SelectStmtTest, RowidColumnOfOneTableWorkedExample) {
  db.Options().SetQuoteStyle(qsBracket);
  TLumbraSelectStmt& s = Prepared("SELECT * FROM [Customers];");
  // After the result columns, so that no column changes its position.
  EXPECT_EQ(s.SQLSections().GetSectionText("SELECT"), "SELECT  *, [Customers]._Rowid_");
  EXPECT_EQ(s.PrimaryKeyCount(), 1);
  EXPECT_EQ(s.SQL(), " SELECT  *, [Customers]._Rowid_ FROM  [Customers];");
  EXPECT_EQ(s.ColumnCount(), 3);  // the statement stays prepared
  EXPECT_TRUE(s.WriteAllowed());
  EXPECT_TRUE(s.AvailableOperations().Contains(aoRead));

  s.UnPrepare();
  EXPECT_EQ(s.StmtHandle(), nullptr);
  EXPECT_TRUE(s.AvailableOperations().Empty());
}

TEST_F(SelectStmtTest, RowidColumnsOfAJoinFollowTheResult) {
  TLumbraSelectStmt& s =
      Prepared("SELECT orders.id, Customers.name FROM orders JOIN Customers ON Customers.id = orders.cust");
  EXPECT_EQ(s.PrimaryKeyCount(), 2);
  EXPECT_EQ(s.SQLSections().GetSectionText("SELECT"),
            "SELECT  orders.id, Customers.name, \"orders\"._Rowid_, \"Customers\"._Rowid_");
  EXPECT_EQ(s.FieldDefs().Count(), 2);
  EXPECT_EQ(s.TableDefs().Count(), 2);
  Exec("INSERT INTO Customers VALUES (7, 'Ann')");
  Exec("INSERT INTO orders VALUES (3, 7, 1.5)");
  sqlite3_stmt* h = nullptr;
  ASSERT_TRUE(db.GetEngine().PrepareStmt(h, s.SQL(), 3));
  ASSERT_EQ(lumbra::sqlite3_step(h), SQLITE_ROW);
  EXPECT_EQ(lumbra::sqlite3_column_int(h, 2), 3);  // rowid of orders, then of Customers
  EXPECT_EQ(lumbra::sqlite3_column_int(h, 3), 7);
  db.GetEngine().UnprepareStmt(h);
}

// Where the rowid columns go, or why there are none, for each shape of
// SELECT: the text SQLite is given and whether the statement may write.
TEST_F(SelectStmtTest, RowidColumnsByShape) {
  struct Case {
    const char* Sql;
    const char* SelectSection;  // nullptr: as written (no rowid column)
    bool Writes;
  };
  const std::vector<Case> cases = {
      // Positions stay: ORDER BY 2 still names name.
      {"SELECT id, name FROM Customers ORDER BY 2 DESC", "SELECT  id, name, \"Customers\"._Rowid_", true},
      {"SELECT c.name FROM Customers c", "SELECT  c.name, \"c\"._Rowid_", true},
      {"SELECT a.id, b.total FROM orders a, orders b", "SELECT  a.id, b.total, \"a\"._Rowid_, \"b\"._Rowid_", true},
      {"SELECT * FROM orders a JOIN orders b ON b.cust = a.id", "SELECT  *, \"a\"._Rowid_, \"b\"._Rowid_", true},
      {"SELECT b.* FROM orders a, orders b", "SELECT  b.*, \"b\"._Rowid_", true},
      {"SELECT main.orders.id FROM main.orders", "SELECT  main.orders.id, \"main\".\"orders\"._Rowid_", true},
      // A table with columns named rowid and _rowid_ is found by oid.
      {"SELECT v FROM r", "SELECT  v, \"r\".Oid", true},
      // Rows that do not stand for table rows: no rowid, no write.
      {"SELECT DISTINCT cust FROM orders", nullptr, false},
      {"SELECT cust FROM orders GROUP BY 1", nullptr, false},
      {"SELECT cust FROM orders GROUP BY cust HAVING count(*) > 1", nullptr, false},
      {"SELECT id FROM orders UNION SELECT id FROM Customers", nullptr, false},
      {"SELECT id FROM orders EXCEPT SELECT id FROM Customers", nullptr, false},
      // A column whose table instance cannot be told.
      {"SELECT id FROM cv", nullptr, false},
      {"SELECT x.id FROM (SELECT id FROM orders) x", nullptr, false},
      {"SELECT * FROM w", nullptr, false},
      // Expressions: no rowid at all, as before.
      {"SELECT id, total * 2 FROM orders", nullptr, false},
  };
  for (const Case& c : cases) {
    TLumbraSelectStmt& s = Prepared(c.Sql);
    const std::string expected =
        c.SelectSection ? std::string(c.SelectSection) : s.OriginalSQLSections().GetSectionText("SELECT");
    EXPECT_EQ(s.SQLSections().GetSectionText("SELECT"), expected) << c.Sql;
    EXPECT_EQ(s.WriteAllowed(), c.Writes) << c.Sql;
    EXPECT_EQ(s.AvailableOperations().Contains(aoUpdate), c.Writes) << c.Sql;
    EXPECT_TRUE(s.AvailableOperations().Contains(aoRead)) << c.Sql;
  }
}

// A self-join whose column cannot be tied to one copy of the table: the
// other columns stay writable, that one is read-only and never written.
TEST_F(SelectStmtTest, ColumnOfAnUntoldInstanceIsReadOnly) {
  TLumbraSelectStmt& s = Prepared("SELECT a.id, b.cust, abs(1) * 0 + a.total AS t2 FROM orders a, orders b");
  EXPECT_FALSE(s.WriteAllowed());  // an expression: nothing is written, as before
  TLumbraSelectStmt& u = Prepared("SELECT a.id, b.cust, (a.total) FROM orders a, orders b");
  EXPECT_EQ(u.PrimaryKeyCount(), 2);
  ASSERT_EQ(u.FieldDefs().Count(), 3);
  EXPECT_FALSE(u.FieldDefs().Items(0)->ReadOnly());
  EXPECT_FALSE(u.FieldDefs().Items(1)->ReadOnly());
  EXPECT_TRUE(u.FieldDefs().Items(2)->ReadOnly());
  EXPECT_TRUE(u.WriteAllowed());
}

TEST_F(SelectStmtTest, OtherQueriesOpenReadOnly) {
  for (const char* sql :
       {"WITH x AS (SELECT id FROM orders) SELECT * FROM x", "VALUES (1, 'a'), (2, 'b')",
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3) SELECT i FROM n"}) {
    TLumbraSelectStmt& s = Prepared(sql);
    EXPECT_TRUE(s.AvailableOperations() == TLumbraAvailableOperations{aoRead}) << sql;
    EXPECT_EQ(s.PrimaryKeyCount(), 0) << sql;
    EXPECT_EQ(s.SQL(), sql) << sql;
    EXPECT_GT(s.FieldDefs().Count(), 0) << sql;
  }
  for (const char* sql : {"WITH x AS (SELECT 1) DELETE FROM orders", "PRAGMA table_info(orders)"}) {
    TLumbraSelectStmt& s = Prepared(sql);
    EXPECT_TRUE(s.AvailableOperations().Empty()) << sql;
    EXPECT_EQ(s.StmtHandle(), nullptr) << sql;
  }
}

TEST_F(SelectStmtTest, ExpressionColumnGivesRecordsetSchemaAndNoWrites) {
  TLumbraSelectStmt& s = Prepared("SELECT id + 1 AS \"next\", 'q' AS [c], name FROM Customers");
  EXPECT_EQ(s.PrimaryKeyCount(), 0);
  EXPECT_EQ(s.SQL(), " SELECT  id + 1 AS \"next\", 'q' AS [c], name FROM  Customers;");
  ASSERT_GE(s.TableDefs().Count(), 1);
  TLumbraSelectStmtTableDef* rs = s.TableDefs().FindTable("RecordsetSchema");
  ASSERT_NE(rs, nullptr);
  EXPECT_FALSE(rs->CanModify());
  ASSERT_EQ(rs->FieldDefs().Count(), 2);
  const TLumbraSelectStmtFieldDef* next = s.FieldDefs().FindFieldDef("next");
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->DataType(), ftString);
  EXPECT_EQ(next->Size(), 50);
  EXPECT_EQ(next->RecordFieldIndex(), 0);
  EXPECT_EQ(s.FieldDefs().FindFieldDef("RecordsetSchema.c")->RecordFieldIndex(), 1);
  EXPECT_EQ(next->FieldUpdateStmt(), "\"next\"= ?, ");
  EXPECT_FALSE(s.WriteAllowed());
  EXPECT_TRUE(s.AvailableOperations() == TLumbraAvailableOperations{aoRead});
  EXPECT_THROW(s.FieldDefs().FieldDefByName("nothing"), platform::EDatabaseError);
}

TEST_F(SelectStmtTest, SelectsTheRowidCannotJoinStayReadOnly) {
  for (const char* sql : {"SELECT * FROM w",  // no rowid at all
                          "SELECT k FROM w AS ww"}) {
    TLumbraSelectStmt& s = Prepared(sql);
    EXPECT_EQ(s.PrimaryKeyCount(), 0) << sql;
    EXPECT_EQ(s.SQLSections().GetSectionText("SELECT"), s.OriginalSQLSections().GetSectionText("SELECT")) << sql;
    EXPECT_FALSE(s.WriteAllowed()) << sql;
    EXPECT_TRUE(s.AvailableOperations().Contains(aoRead)) << sql;
  }
}

TEST_F(SelectStmtTest, ReadOnlyDatasetAndOtherKinds) {
  EXPECT_EQ(Prepared("SELECT * FROM orders").PrimaryKeyCount(), 1);
  ds.SetReadOnly(true);
  TLumbraSelectStmt& s = Prepared("SELECT * FROM orders");
  EXPECT_EQ(s.PrimaryKeyCount(), 0);  // the count of the earlier prepare does not stay
  EXPECT_EQ(s.SQL(), " SELECT  * FROM  orders;");
  EXPECT_EQ(s.ColumnCount(), 3);

  // No text, or not a SELECT: no handle, no schema, no operation.
  for (const char* sql : {"", "UPDATE orders SET total = 0"}) {
    Prepared(sql);
    EXPECT_TRUE(s.AvailableOperations().Empty()) << sql;
    EXPECT_EQ(s.StmtHandle(), nullptr) << sql;
    EXPECT_EQ(s.FieldDefs().Count(), 0) << sql;
  }
  // A SELECT that SQLite refuses: the error passes to the caller.
  EXPECT_THROW(Prepared("SELECT total FROM nowhere"), platform::EDatabaseError);
}

}  // namespace
