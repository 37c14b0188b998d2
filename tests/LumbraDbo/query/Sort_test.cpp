// The dataset's in-memory sort and its SQL sort on real database files: sort
// texts and the order they give (nulls first, equal keys, texts by the
// locale's collation), every comparator's type, what reaches SQLite.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "platform/Locale.h"
#include "platform/db/FieldClasses.h"
#include "platform/db/Fields.h"
#include "support/Raised.h"
#include "support/SqlTrace.h"
#include "support/TempDir.h"

using namespace lumbra;

namespace {

class SortTest : public ::testing::Test {
 protected:
  SortTest() {
    db.SetName("Db");
    ds.SetName("Ds");
    ds.SetFDatabase(&db);
    platform::SetCollationLocale("en");
  }
  ~SortTest() override { platform::SetCollationLocale(""); }
  void TearDown() override {
    ds.Close();
    db.Close();
  }
  void Connect(const std::string& Sql, TLumbraUnicodeEncoding Encoding = ueUTF8) {
    {
      TLumbraDatabase maker;
      maker.GetEngine().OpenDatabase(dir.File("s.lb3"), "");
      maker.GetEngine().ExecSQL(Sql);
      maker.GetEngine().CloseDatabase();
    }
    db.DatatypeOptions().SetFUnicodeEncoding(Encoding);
    db.SetFDatabase(dir.File("s.lb3"));
    db.Open();
    ASSERT_TRUE(db.Connected()) << db.DatabaseError().LastErrorMsg();
  }
  void OpenTable(const std::string& Table) {
    ds.SetFDatasetName(Table);
    ds.Open();
  }
  // The field's values in the visible order, null as "-".
  std::vector<std::string> Column(const std::string& Field) {
    std::vector<std::string> values;
    ds.First();
    while (!ds.Eof()) {
      platform::TField* f = ds.FieldByName(Field);
      values.push_back(f->IsNull() ? "-" : f->AsString());
      ds.Next();
    }
    return values;
  }
  // What SQLite itself returns for a query (first column, null as "-").
  std::vector<std::string> Sqlite(const std::string& Sql) {
    TLumbraRecordset r(&db);
    r.Open(Sql, 0);
    std::vector<std::string> values;
    for (int i = 0; i < r.RecordsCount(); ++i) {
      const bool isNull = TLumbraRecordset::IsFieldNull(r.FieldValuePtr(i, 0));
      values.push_back(isNull ? "-" : r.GetFieldAsText(i, 0));
    }
    return values;
  }

  test::TempDir dir;
  TLumbraDatabase db;
  TLumbraDataset ds;
};

// Nulls, equal names (bob), letters beyond ASCII, a name with a blank.
const char* kPeople =
    "PRAGMA encoding = 'UTF-8';"
    "CREATE TABLE p(id integer, Name string, Age integer, \"Last Name\" string);"
    "INSERT INTO p VALUES (1, 'Émile', 30, 'Zola'), (2, 'bob', 25, 'Marley'), (3, NULL, 40, 'Nobody'),"
    " (4, 'Anna', 30, 'Karenina'), (5, 'bob', 20, 'Dylan'), (6, 'Zoë', NULL, 'Öberg');";

using Values = std::vector<std::string>;

}  // namespace

TEST_F(SortTest, SortTextsGiveTheirOrder) {
  Connect(kPeople);
  OpenTable("p");
  EXPECT_EQ(Column("id"), (Values{"1", "2", "3", "4", "5", "6"}));
  struct Case {
    const char* SortedBy;
    const char* Field;
    Values Expected;
  };
  const Case cases[] = {
      // Nulls first; "bob" twice (either order); É and ë by the collation,
      // not by their bytes (which would put them after Z).
      {"Name", "Name", {"-", "Anna", "bob", "bob", "Émile", "Zoë"}},
      {"Name DESC", "Name", {"-", "Zoë", "Émile", "bob", "bob", "Anna"}},
      {"Name desc, Age", "id", {"3", "6", "1", "5", "2", "4"}},
      {"Name,Age DESC", "id", {"3", "4", "2", "5", "1", "6"}},
      {"[Last Name] ASC", "id", {"5", "4", "2", "3", "6", "1"}},
      {"\"Last Name\" desc", "id", {"1", "6", "3", "2", "4", "5"}},
      // A descending key keeps its null first.
      {"Age DESC", "Age", {"-", "40", "30", "30", "25", "20"}},
      {"Age desc, Name", "id", {"6", "3", "4", "1", "2", "5"}},
      {"  age  ,  id  ", "id", {"6", "5", "2", "1", "4", "3"}},
  };
  ds.SetSorted(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.SortedBy);
    ds.SetSortedBy(c.SortedBy);
    EXPECT_TRUE(ds.Sorted());
    EXPECT_EQ(Column(c.Field), c.Expected);
  }

  // An unknown field: the platform's error, and nothing changes.
  EXPECT_EQ(test::RaisedBy([&] { ds.SetSortedBy("Name, Nope DESC"); }), "Ds: Field 'Nope' not found");
  EXPECT_EQ(ds.SortedBy(), "  age  ,  id  ");
  EXPECT_EQ(Column("id"), (Values{"6", "5", "2", "1", "4", "3"}));

  // An empty text turns the sort off.
  ds.SetSortedBy("");
  EXPECT_FALSE(ds.Sorted());
  EXPECT_TRUE(ds.SortedFields().empty());
}

TEST_F(SortTest, SortIsAppliedAfterEveryFetchAndKeepsTheCurrentRecord) {
  Connect(kPeople);
  ds.SetFDatasetName("p");
  ds.SetSortedBy("Age DESC, id");
  ds.SetSorted(true);
  ds.Open();
  EXPECT_EQ(Column("id"), (Values{"6", "3", "1", "4", "2", "5"}));
  db.GetEngine().ExecSQL("INSERT INTO p VALUES (7, 'Old', 99, 'X');");
  ds.Refresh();
  EXPECT_EQ(Column("id"), (Values{"6", "7", "3", "1", "4", "2", "5"}));

  // A new sort of an open dataset stays on the record it was on.
  ds.First();
  ds.Next();
  ASSERT_EQ(ds.FieldByName("id")->AsString(), "7");
  ds.SetSortedBy("id");
  EXPECT_EQ(ds.FieldByName("id")->AsString(), "7");
  EXPECT_EQ(ds.RecNo(), 7);

  // Sort sorts once and leaves Sorted as it was.
  ds.SetSorted(false);
  ds.SetSortedBy("Name");
  ds.Sort();
  EXPECT_FALSE(ds.Sorted());
  EXPECT_EQ(Column("Name"), (Values{"-", "Anna", "bob", "bob", "Émile", "Old", "Zoë"}));

  // A new record joins the end until the next sort.
  ds.SetSorted(true);
  ds.Append();
  ds.FieldByName("id")->SetAsInteger(8);
  ds.FieldByName("Name")->SetAsString("Aaron");
  ds.Post();
  EXPECT_EQ(Column("id").back(), "8");
  EXPECT_TRUE(ds.Recordset().RecordsChanged());
  ds.Sort();
  EXPECT_FALSE(ds.Recordset().RecordsChanged());  // sorting clears the flag
  ds.Refresh();
  EXPECT_EQ(Column("Name"), (Values{"-", "Aaron", "Anna", "bob", "bob", "Émile", "Old", "Zoë"}));
}

TEST_F(SortTest, TextsFollowTheLocalesCollation) {
  Connect(kPeople);
  ds.SetFDatasetName("p");
  ds.SetSortedBy("[Last Name]");
  ds.SetSorted(true);
  ds.Open();
  EXPECT_EQ(Column("Last Name"), (Values{"Dylan", "Karenina", "Marley", "Nobody", "Öberg", "Zola"}));
  ds.Close();
  platform::SetCollationLocale("sv");  // Swedish puts Ö after Z
  ds.Open();
  EXPECT_EQ(Column("Last Name"), (Values{"Dylan", "Karenina", "Marley", "Nobody", "Zola", "Öberg"}));
}

TEST_F(SortTest, EveryComparatorTypeSorts) {
  // One column per comparator kind; row 3 holds nulls, row 4 repeats row 2's
  // boolean. Sorted by (column, id) both ways.
  struct Case {
    const char* Column;
    TFieldType Type;
    Values Ascending;  // ids
  };
  const Case cases[] = {
      {"i32", ftInteger, {"3", "2", "4", "1"}}, {"i16", ftSmallint, {"3", "2", "4", "1"}},
      {"w", ftWord, {"3", "4", "2", "1"}},      {"d", ftDate, {"3", "2", "4", "1"}},
      {"tm", ftTime, {"3", "2", "4", "1"}},     {"i64", ftLargeint, {"3", "2", "4", "1"}},
      {"f", ftFloat, {"3", "2", "4", "1"}},     {"c", ftCurrency, {"3", "2", "4", "1"}},
      {"n", ftBCD, {"3", "2", "4", "1"}},       {"b", ftBoolean, {"3", "2", "4", "1"}},
      {"s", ftString, {"3", "2", "4", "1"}},    {"fc", ftFixedChar, {"3", "2", "4", "1"}},
      {"m", ftMemo, {"3", "2", "4", "1"}},
  };
  Connect(
      "PRAGMA encoding = 'UTF-8';"
      "CREATE TABLE t(id integer, i32 integer, i16 smallint, w word, d date, i64 largeint, f float,"
      " c currency, n bcd, b boolean, s string, fc fixedchar, m memo, tm time);"
      "INSERT INTO t VALUES"
      " (1, 70000, 300, 9, 45000, 5000000000, 2.5, 9.75, 20000, 1, 'b', 'b', 'b', 86399000),"
      " (2, -70000, -300, 2, -10, -5000000000, -1e10, -0.5, -5, 0, 'A', 'A', 'A', 5),"
      " (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
      " (4, 3, 0, 1, 0, 0, 0.25, 0, 7, 0, 'ä', 'ä', 'ä', 10);");
  OpenTable("t");
  ds.SetSorted(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Column);
    ASSERT_EQ(ds.FieldByName(c.Column)->DataType(), c.Type);
    ds.SetSortedBy(std::string(c.Column) + ", id");
    EXPECT_EQ(Column("id"), c.Ascending);
    const bool readable = c.Type != ftMemo;  // memo values travel through blob streams only
    const Values ascendingValues = readable ? Column(c.Column) : Values{};
    ds.SetSortedBy(std::string(c.Column) + " DESC, id DESC");
    Values descending = c.Ascending;
    std::reverse(descending.begin() + 1, descending.end());  // the null stays first
    EXPECT_EQ(Column("id"), descending);
    if (!readable) continue;
    const Values descendingValues = Column(c.Column);
    // The column alone (a sort of its own kind): the same values in order.
    ds.SetSortedBy(c.Column);
    EXPECT_EQ(Column(c.Column), ascendingValues);
    ds.SetSortedBy(std::string(c.Column) + " DESC");
    EXPECT_EQ(Column(c.Column), descendingValues);
  }
}

TEST_F(SortTest, WideTextsSortByTheirText) {
  // With UTF-16 texts, strings are wide strings and memos wide memos, whose
  // bytes are UTF-16 code units (written here as such).
  Connect(
      "CREATE TABLE t(id integer, ws string, m memo);"
      "INSERT INTO t VALUES (1, 'ž', X'7E01'), (2, 'z', X'7A00'), (3, NULL, NULL), (4, 'a', X'6100');",
      ueUTF16);
  OpenTable("t");
  ASSERT_EQ(ds.FieldByName("ws")->DataType(), ftWideString);
  ASSERT_EQ(ds.FieldByName("m")->DataType(), ftWideMemo);
  ds.SetSorted(true);
  for (const char* field : {"ws", "m"}) {
    SCOPED_TRACE(field);
    ds.SetSortedBy(field);
    EXPECT_EQ(Column("id"), (Values{"3", "4", "2", "1"}));
    ds.SetSortedBy(std::string(field) + " DESC");
    EXPECT_EQ(Column("id"), (Values{"3", "1", "2", "4"}));
  }
}

TEST_F(SortTest, ASortTextHoldsAtMost99Fields) {
  Connect(kPeople);
  OpenTable("p");
  ds.SetSorted(true);
  std::string text = "id";
  for (int i = 1; i < 99; ++i) text += ", id";
  ds.SetSortedBy(text);
  EXPECT_EQ(ds.SortedFields().size(), 99u);
  EXPECT_EQ(test::RaisedBy([&] { ds.SetSortedBy(text + ", Age"); }),
            "Ds: TLumbraDataset.SortedBy : A sort text holds at most 99 fields; this one holds more.");
  EXPECT_EQ(ds.SortedBy(), text);
}

TEST_F(SortTest, DirectSortSendsNothingToSqlite) {
  Connect(kPeople);
  OpenTable("p");
  test::StartTrace(db.GetEngine().ConnectionHandle());
  ds.SetSortedBy("Name DESC");
  ds.SetSorted(true);
  ds.SetSortedBy("Age");
  ds.Sort();
  EXPECT_EQ(test::Traced(), std::vector<std::string>{});
  EXPECT_EQ(Column("Age"), (Values{"-", "20", "25", "30", "30", "40"}));
}

TEST_F(SortTest, SqlSortPutsTheKeysIntoTheOrderBy) {
  Connect(kPeople);
  OpenTable("p");
  ds.SetSortMode(smSQL);
  EXPECT_TRUE(ds.CalcDisplayedRecordsOnly());
  test::StartTrace(db.GetEngine().ConnectionHandle());
  ds.SetSortedBy("Name DESC, Age");
  ds.SetSorted(true);
  const std::vector<std::string> sent = test::Traced();
  ASSERT_FALSE(sent.empty());
  EXPECT_NE(sent.back().find("ORDER BY 2 DESC, 3"), std::string::npos) << sent.back();
  // SQLite's order, as SQLite gives it (its nulls come last when descending).
  EXPECT_EQ(Column("id"), Sqlite("SELECT id FROM p ORDER BY Name DESC, Age"));

  // Sorted off: the next refresh sends the statement without the sort.
  ds.SetSorted(false);
  test::ClearTrace();
  ds.Refresh();
  ASSERT_FALSE(test::Traced().empty());
  EXPECT_EQ(test::Traced().back().find("ORDER BY"), std::string::npos) << test::Traced().back();

  // An unknown name is refused before anything is sent.
  ds.SetSorted(true);
  test::ClearTrace();
  EXPECT_EQ(test::RaisedBy([&] { ds.SetSortedBy("Nope"); }), "Ds: Field 'Nope' not found");
  EXPECT_TRUE(test::Traced().empty());
  EXPECT_TRUE(ds.Active());
}

TEST_F(SortTest, SqlSortComesBeforeTheStatementsOwnOrder) {
  Connect(kPeople);
  ds.SetSQLText("SELECT id, Age FROM p ORDER BY id DESC");
  ds.SetSortMode(smSQL);
  ds.SetSortedBy("Age");
  ds.SetSorted(true);
  ds.Open();
  EXPECT_EQ(Column("id"), Sqlite("SELECT id FROM p ORDER BY Age, id DESC"));
  EXPECT_EQ(Column("id"), (Values{"6", "5", "2", "4", "1", "3"}));
  ds.Close();
  ds.Open();  // opened again: the sort is still in the statement
  EXPECT_EQ(Column("id"), (Values{"6", "5", "2", "4", "1", "3"}));
}

TEST_F(SortTest, PersistentAndCalculatedFields) {
  Connect(kPeople);
  auto* name = new platform::TStringField(&ds);
  name->SetFieldName("Name");
  name->SetDataSet(&ds);
  auto* label = new platform::TStringField(&ds);
  label->SetFieldName("label");
  label->SetFieldKind(platform::fkCalculated);
  label->SetDataSet(&ds);
  ds.OnCalcFields = [&](platform::TDataSet&) { label->SetAsString(name->IsNull() ? "~" : "<" + name->AsString()); };
  ds.SetFDatasetName("p");

  // A calculated value sorts in memory like any other.
  ds.SetSortedBy("label DESC");
  ds.SetSorted(true);
  ds.Open();
  EXPECT_EQ(Column("label"), (Values{"~", "<Zoë", "<Émile", "<bob", "<bob", "<Anna"}));

  // SQLite cannot sort by it; the sort by a stored field reaches the
  // statement at the open's fetch, after the fields are made.
  ds.Close();
  ds.SetSortMode(smSQL);
  EXPECT_EQ(test::RaisedBy([&] { ds.Open(); }), "Ds: TLumbraDataset.InternalOpen : Cannot Open Dataset.");
  EXPECT_FALSE(ds.Active());
  ds.SetSortedBy("Name");
  ds.Open();
  EXPECT_EQ(Column("Name"), Sqlite("SELECT Name FROM p ORDER BY Name"));
  EXPECT_NE(ds.SQLSelectStmt().SQL().find("ORDER BY 1"), std::string::npos) << ds.SQLSelectStmt().SQL();
}
