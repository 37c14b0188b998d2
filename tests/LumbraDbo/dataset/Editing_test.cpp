// Writing through a dataset: the generated INSERT, UPDATE and DELETE, the
// binders by storage option, the internal transaction, the postponed write
// mode and EmptyTable.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/database/LumbraDatabaseOptions.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Utf.h"
#include "platform/db/DataSource.h"
#include "platform/db/Fields.h"
#include "support/SqlTrace.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

using namespace lumbra;

namespace {

class EditingTest : public ::testing::Test {
 protected:
  EditingTest() {
    db.SetName("Db");
    ds.SetName("Ds");
    ds.SetFDatabase(&db);
  }
  void TearDown() override {
    ds.Close();
    db.Close();
  }
  // Creates the file with Sql, opens it and, when Table is given, the dataset on it.
  void Connect(const std::string& Sql, const std::string& Table = "") {
    test::MakeDatabaseFile(dir.File("w.lb3"), Sql);
    db.DatatypeOptions().SetFUnicodeEncoding(ueUTF8);
    db.SetFDatabase(dir.File("w.lb3"));
    db.Open();
    ASSERT_TRUE(db.Connected()) << db.DatabaseError().LastErrorMsg();
    if (!Table.empty()) {
      ds.SetFDatasetName(Table);
      ds.Open();
    }
  }
  platform::TField& F(const std::string& Name) { return *ds.FieldByName(Name); }
  std::string Scalar(const std::string& Sql) {
    TLumbraRecordset r(&db);
    r.Open(Sql, 0);
    return r.RecordsCount() ? r.GetFieldAsText(0, 0) : "<none>";
  }
  void Trace() { test::StartTrace(db.GetEngine().ConnectionHandle()); }
  static bool Sent(const std::string& Statement) {
    const auto& t = test::Traced();
    return std::find(t.begin(), t.end(), Statement) != t.end();
  }

  test::TempDir dir;
  TLumbraDatabase db;
  TLumbraDataset ds;
};

}  // namespace

TEST_F(EditingTest, AppendEditDeleteWithoutARefresh) {
  Connect(
      "CREATE TABLE t(id INTEGER PRIMARY KEY, name string, qty integer);"
      "INSERT INTO t VALUES (1, 'old', 1);",
      "t");
  Trace();
  ds.Append();
  F("name").SetAsString("Zoë 😀");  // the file stores UTF-16: converted on the way, surrogates included
  F("qty").SetAsInteger(7);
  ds.Post();
  EXPECT_TRUE(Sent("Begin;"));
  EXPECT_TRUE(Sent("Commit;"));
  EXPECT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(ds.RecNo(), 2);            // the new record is the last one
  EXPECT_EQ(F("id").AsLargeInt(), 2);  // the auto-increment field shows the new rowid
  EXPECT_EQ(Scalar("SELECT name || '/' || qty FROM t WHERE id = 2"), "Zoë 😀/7");

  ds.Edit();  // the record knows its new rowid: the UPDATE reaches it
  F("qty").SetAsInteger(8);
  ds.Post();
  EXPECT_EQ(Scalar("SELECT qty FROM t WHERE id = 2"), "8");

  ds.Delete();
  EXPECT_EQ(Scalar("SELECT count(*) FROM t"), "1");
  EXPECT_EQ(ds.RecordCount(), 1);
}

// A column whose name holds a dot is one identifier to the INSERT and to the
// UPDATE alike, in each quote style.
TEST_F(EditingTest, DottedColumnQuotedAlikeByInsertAndUpdate) {
  Connect("CREATE TABLE t(\"a.b\" TEXT, c INT); INSERT INTO t VALUES ('x', 1);");
  struct Case {
    TLumbraQuoteStyle Style;
    const char* Insert;
    const char* Update;
  };
  const Case cases[] = {
      {qsDoubleQuote, "INSERT INTO \"t\" (\"a.b\", \"c\") VALUES (:val_0, :val_1);",
       "UPDATE \"t\" SET \"a.b\"= ? WHERE RowId=?;"},
      {qsBracket, "INSERT INTO \"t\" ([a.b], [c]) VALUES (:val_0, :val_1);",
       "UPDATE \"t\" SET [a.b]= ? WHERE RowId=?;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Insert);
    db.Options().SetQuoteStyle(c.Style);
    ds.SetSQLText("SELECT \"a.b\", c FROM t");
    ds.Open();
    const TLumbraSelectStmtTableDef* table = ds.SQLSelectStmt().TableDefs().Items(0);
    EXPECT_EQ(table->InsertStmtText(), c.Insert);
    ds.Edit();
    F("a.b").SetAsString(c.Insert);
    ds.Post();
    EXPECT_EQ(table->UpdateStmtText(), c.Update);
    EXPECT_EQ(Scalar("SELECT \"a.b\" FROM t"), c.Insert);
    ds.Close();
  }
}

TEST_F(EditingTest, StatementTextsAndParameters) {
  Connect(
      "CREATE TABLE \"Cust\"\"omers\"(Id integer, Name string, City string, A integer, B integer);"
      "INSERT INTO \"Cust\"\"omers\" VALUES (1, 'n', 'c', 1, 2);");
  db.Options().SetQuoteStyle(qsBracket);
  ds.SetSQLText("SELECT Id, Name, City FROM \"Cust\"\"omers\"");
  ds.Open();
  const TLumbraSelectStmtTableDef* table = ds.SQLSelectStmt().TableDefs().Items(0);
  EXPECT_EQ(table->InsertStmtText(),
            "INSERT INTO \"Cust\"\"omers\" ([Id], [Name], [City]) VALUES (:val_0, :val_1, :val_2);");
  EXPECT_EQ(table->DeleteStmtText(), "DELETE FROM \"Cust\"\"omers\" WHERE RowId=?;");
  ds.Edit();
  F("City").SetAsString("Paris");
  F("Name").SetAsString("Ann");
  ds.Post();
  EXPECT_EQ(table->UpdateStmtText(), "UPDATE \"Cust\"\"omers\" SET [Name]= ?, [City]= ? WHERE RowId=?;");
  EXPECT_EQ(Scalar("SELECT Name || City || A || B FROM \"Cust\"\"omers\""), "AnnParis12");

  ds.Append();  // columns the SELECT does not show get their defaults
  F("Id").SetAsInteger(2);
  ds.Post();
  EXPECT_EQ(Scalar("SELECT coalesce(A, 'null') FROM \"Cust\"\"omers\" WHERE Id = 2"), "null");
}

TEST_F(EditingTest, EmptyTextIsNotNull) {
  Connect("CREATE TABLE t(s string, n string)", "t");
  ds.Append();
  F("s").SetAsString("");
  ds.Post();
  EXPECT_EQ(Scalar("SELECT typeof(s) || '/' || typeof(n) FROM t"), "text/null");
}

TEST_F(EditingTest, EveryAppendBindsEveryColumnAfresh) {
  // The INSERT is reused row after row: a value left out of the next row
  // must not stay bound from the one before.
  Connect("CREATE TABLE t(id INTEGER PRIMARY KEY, name string, qty integer)", "t");
  const std::string text = "ASCII runs of eight, then Ã¼, â¬ and ð between more ASCII";
  ds.Append();
  F("name").SetAsString(text);
  F("qty").SetAsInteger(7);
  ds.Post();
  ds.Append();
  F("qty").SetAsInteger(8);
  ds.Post();
  EXPECT_EQ(Scalar("SELECT name FROM t WHERE qty = 7"), text);  // UTF-16 file: converted on the way
  EXPECT_EQ(Scalar("SELECT typeof(name) FROM t WHERE qty = 8"), "null");
}

TEST_F(EditingTest, TypedAssignmentsStillValidateNotifyAndChange) {
  // The store of typed values takes a short way when nobody listens; each
  // listener must still hear of every assignment, and a refusal must store
  // nothing.
  Connect("CREATE TABLE t(id INTEGER PRIMARY KEY, name string, qty integer)", "t");
  int changes = 0;
  std::vector<std::string> heard;
  F("qty").OnChange = [&](platform::TField&) { ++changes; };
  F("qty").OnValidate = [&](platform::TField& f) {
    if (f.AsInteger() < 0) throw platform::EDatabaseError("negative");
  };
  ds.Append();
  F("qty").SetAsInteger(5);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(ds.Modified());
  EXPECT_THROW(F("qty").SetAsInteger(-1), platform::EDatabaseError);
  EXPECT_EQ(F("qty").AsInteger(), 5);  // the refused value was not stored
  EXPECT_EQ(changes, 1);

  platform::TDataSource source;
  source.OnDataChange = [&](platform::TDataSource&, platform::TField* f) {
    if (f) heard.push_back(f->FieldName());
  };
  source.SetDataSet(&ds);
  F("name").SetAsString("Ann");
  F("id").SetAsLargeInt(40);
  EXPECT_EQ(heard, (std::vector<std::string>{"name", "id"}));
  F("name").SetReadOnly(true);
  EXPECT_THROW(F("name").SetAsString("Bob"), platform::EDatabaseError);
  EXPECT_EQ(F("name").AsString(), "Ann");
  ds.Post();
  EXPECT_EQ(Scalar("SELECT id || name || qty FROM t"), "40Ann5");
  source.SetDataSet(nullptr);
}

TEST_F(EditingTest, BindersFollowTheStorageOptions) {
  struct Case {
    const char* name;
    const char* column;
    std::function<void(TLumbraDatabaseDataTypeOptions&)> configure;
    std::function<void(platform::TField&)> assign;
    const char* stored;  // typeof || '/' || value
  } cases[] = {
      // Declared types whose affinity keeps the bound kind (TEXT, REAL).
      {"boolean as text", "flag booleantext", [](auto& o) { o.SetBooleanStorage(asText); },
       [](platform::TField& f) { f.SetAsBoolean(true); }, "text/1"},
      {"boolean as integer", "flag boolean", [](auto& o) { o.SetBooleanStorage(asInteger); },
       [](platform::TField& f) { f.SetAsBoolean(true); }, "integer/1"},
      {"date as text", "d date", [](auto& o) { o.SetDateStorage(asText); },
       [](platform::TField& f) { f.SetAsDateTime(platform::EncodeDate(2024, 1, 31)); }, "text/2024-01-31"},
      {"unix", "dt datetime", [](auto& o) { o.SetDateTimeStorage(dtsUnix); },
       [](platform::TField& f) { f.SetAsDateTime(platform::EncodeDate(1970, 1, 2)); }, "integer/86400"},
      {"julian", "dt datetimereal", [](auto& o) { o.SetDateTimeStorage(dtsJulian); },
       [](platform::TField& f) { f.SetAsDateTime(0.5); }, "real/2415019.0"},
      {"datetime as text", "dt datetime", [](auto& o) { o.SetDateTimeStorage(dtsText); },
       [](platform::TField& f) {
         f.SetAsDateTime(platform::EncodeDate(2024, 1, 31) + platform::EncodeTime(1, 2, 3, 4));
       },
       "text/2024-01-31 01:02:03.004"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ds.Close();
    db.Close();
    const std::string file = dir.File("b" + std::to_string(n++) + ".lb3");
    test::MakeDatabaseFile(file, std::string("CREATE TABLE t(") + c.column + ")");
    db.SetFDatabase(file);
    db.Open();
    c.configure(db.DatatypeOptions());  // the schema's binders follow the options at open
    ds.SetFDatasetName("t");
    ds.Open();
    ds.Append();
    c.assign(*ds.Fields()[0]);
    ds.Post();
    const std::string column = ds.Fields()[0]->FieldName();
    EXPECT_EQ(Scalar("SELECT typeof(" + column + ") || '/' || " + column + " FROM t"), c.stored);
  }
}

TEST_F(EditingTest, ADateKeptAsTextMustLieInTheCalendarsYears) {
  // A text holds years 1 to 9999 only: a date past them is refused as it is
  // assigned, and the field keeps what it had; kept as a number, it is taken.
  const platform::TDateTime past = platform::EncodeDate(9999, 12, 31) + 1.5;
  const platform::TDateTime valid = platform::EncodeDate(2024, 1, 31);
  struct Case {
    const char* name;
    const char* column;
    std::function<void(TLumbraDatabaseDataTypeOptions&)> configure;
    bool refused;
  } cases[] = {
      {"date as text", "d date", [](auto& o) { o.SetDateStorage(asText); }, true},
      {"datetime as text", "d datetime", [](auto& o) { o.SetDateTimeStorage(dtsText); }, true},
      {"date as integer", "d date", [](auto& o) { o.SetDateStorage(asInteger); }, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ds.Close();
    db.Close();
    const std::string file = dir.File("c" + std::to_string(n++) + ".lb3");
    test::MakeDatabaseFile(file, std::string("CREATE TABLE t(") + c.column + ")");
    db.SetFDatabase(file);
    db.Open();
    c.configure(db.DatatypeOptions());
    ds.SetFDatasetName("t");
    ds.Open();
    for (bool editing : {false, true}) {
      if (editing)
        ds.Edit();
      else
        ds.Append();
      F("d").SetAsDateTime(valid);
      if (c.refused) {
        try {
          F("d").SetAsDateTime(past);
          ADD_FAILURE() << "taken";
        } catch (const platform::EConvertError& E) {
          EXPECT_NE(std::string(E.what()).find("is not a valid date and time"), std::string::npos) << E.what();
        }
        EXPECT_EQ(F("d").AsDateTime(), valid);
      } else {
        F("d").SetAsDateTime(past);
        EXPECT_EQ(std::floor(F("d").AsDateTime()), std::floor(past));
      }
      ds.Post();
    }
    EXPECT_EQ(ds.RecordCount(), 1);
  }
}

TEST_F(EditingTest, AFailedPostKeepsTheRecordAndSaysWhy) {
  Connect("CREATE TABLE t(id INTEGER PRIMARY KEY, qty integer CHECK (qty > 0));", "t");
  ds.Append();
  F("qty").SetAsInteger(-1);
  try {
    ds.Post();
    FAIL() << "the CHECK constraint let the row through";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_STREQ(e.what(),
                 "Ds: TLumbraDataset.Post : Error while posting record. The PrimaryKey value is already present in the "
                 "dataset or an internal constraint prevents data change...");
    EXPECT_EQ(e.SqliteCode, 19);  // SQLite's reason travels with the error
    EXPECT_NE(e.SqliteMessage.find("CHECK"), std::string::npos) << e.SqliteMessage;
  }
  EXPECT_EQ(ds.State(), platform::dsInsert);  // the user can correct or cancel
  EXPECT_EQ(db.GetEngine().Transaction().Level(), 0);
  F("qty").SetAsInteger(3);
  ds.Post();
  EXPECT_EQ(Scalar("SELECT qty FROM t"), "3");
}

// The INSERT's conflict verb. By default the table's own clauses hold: its
// REPLACE deletes the row in the way. With icAbort, taken at the next open
// of the same SQL, the clash is refused: the old row stays, and the record
// can be corrected and posted.
TEST_F(EditingTest, AnInsertConflictVerbRefusesAClashTheTableWouldResolveByReplacing) {
  Connect("CREATE TABLE t(id INTEGER PRIMARY KEY, k integer UNIQUE ON CONFLICT REPLACE, s string);", "t");
  const auto insertText = [&] { return ds.SQLSelectStmt().TableDefs().Items(0)->InsertStmtText(); };
  const auto add = [&](int K, const std::string& S) {
    ds.Append();
    F("k").SetAsInteger(K);
    F("s").SetAsString(S);
    ds.Post();
  };
  EXPECT_EQ(ds.InsertConflict(), icNone);
  EXPECT_EQ(insertText().rfind("INSERT INTO \"t\" (", 0), 0u) << insertText();
  add(7, "old");
  add(7, "replacing");
  EXPECT_EQ(Scalar("SELECT group_concat(k || s) FROM t"), "7replacing");

  ds.Close();
  ds.SetInsertConflict(icAbort);
  ds.Open();
  EXPECT_EQ(insertText().rfind("INSERT OR ABORT INTO \"t\" (", 0), 0u) << insertText();
  try {
    add(7, "refused");
    ADD_FAILURE() << "the clash went through";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_EQ(e.SqliteMessage, "UNIQUE constraint failed: t.k");
  }
  EXPECT_EQ(ds.State(), platform::dsInsert);
  EXPECT_EQ(db.GetEngine().Transaction().Level(), 0);
  F("k").SetAsInteger(8);
  ds.Post();
  EXPECT_EQ(Scalar("SELECT group_concat(k || s) FROM (SELECT k, s FROM t ORDER BY k)"), "7replacing,8refused");
  EXPECT_EQ(ds.RecordCount(), 2);
}

TEST_F(EditingTest, ARowDeletedMeanwhileFailsTheEdit) {
  Connect("CREATE TABLE t(v integer); INSERT INTO t VALUES (1);", "t");
  db.GetEngine().ExecSQL("DELETE FROM t");  // as another program would
  db.Options().SetLogErrors(true);
  ds.Edit();
  F("v").SetAsInteger(2);
  EXPECT_THROW(ds.Post(), platform::EDatabaseError);
  const auto& log = db.DatabaseError().ErrorStringList();
  bool found = false;
  for (int i = 0; i < log.Count(); ++i)
    found = found ||
            log[i] == "    Message : Error while posting the record. : \"UPDATE \"t\" SET \"v\"= ? WHERE RowId=?;\" ";
  EXPECT_TRUE(found);
  ds.Cancel();
  EXPECT_EQ(F("v").AsInteger(), 1);  // the old value is back
}

TEST_F(EditingTest, AJoinWritesBothTablesInOneTransaction) {
  Connect(
      "CREATE TABLE a(x integer); CREATE TABLE b(y integer CHECK (y > 0));"
      "INSERT INTO a VALUES (1); INSERT INTO b VALUES (1);");
  ds.SetSQLText("SELECT a.x, b.y FROM a, b");
  ds.Open();
  ds.Append();
  F("x").SetAsInteger(5);
  F("y").SetAsInteger(6);
  ds.Post();
  EXPECT_EQ(Scalar("SELECT count(*) FROM a") + Scalar("SELECT count(*) FROM b"), "22");

  ds.Append();
  F("x").SetAsInteger(7);
  F("y").SetAsInteger(-1);  // the second table refuses: the first is rolled back
  EXPECT_THROW(ds.Post(), platform::EDatabaseError);
  ds.Cancel();
  EXPECT_EQ(Scalar("SELECT count(*) FROM a WHERE x = 7"), "0");
}

TEST_F(EditingTest, TheRunsTransactionSendsNoBeginOrCommitPerPost) {
  Connect("CREATE TABLE t(v integer)", "t");
  TLumbraTransaction& transaction = db.GetEngine().Transaction();
  transaction.Start();
  Trace();
  for (int i = 0; i < 3; ++i) {
    ds.Append();
    F("v").SetAsInteger(i);
    ds.Post();
  }
  EXPECT_FALSE(Sent("Begin;"));
  EXPECT_FALSE(Sent("Commit;"));
  transaction.Commit();
  EXPECT_EQ(Scalar("SELECT count(*) FROM t"), "3");
}

TEST_F(EditingTest, ViewsAndExpressionsOfferNoWrite) {
  Connect("CREATE TABLE t(v integer); CREATE VIEW w AS SELECT v FROM t;");
  ds.SetFDatasetName("w");
  ds.Open();
  EXPECT_FALSE(ds.CanModify());
  ds.Close();
  ds.SetSQLText("SELECT v + 1 AS e FROM t");
  ds.Open();
  EXPECT_FALSE(ds.CanModify());
}

TEST_F(EditingTest, PostponedChangesAreAppliedInOneTransaction) {
  Connect("CREATE TABLE t(id INTEGER PRIMARY KEY, v integer); INSERT INTO t VALUES (1, 10), (2, 20);");
  ds.SetFWriteMode(wmPostponed);
  ds.SetFDatasetName("t");
  ds.Open();
  for (int v : {30, 40}) {
    ds.Append();
    F("v").SetAsInteger(v);
    ds.Post();
  }
  ds.First();
  ds.Edit();
  F("v").SetAsInteger(11);
  ds.Post();
  ds.Next();
  ds.Delete();
  EXPECT_EQ(Scalar("SELECT group_concat(v) FROM t"), "10,20");  // nothing written yet

  Trace();
  ds.ApplyChanges();
  EXPECT_EQ(Scalar("SELECT group_concat(v) FROM (SELECT v FROM t ORDER BY v)"), "11,30,40");
  EXPECT_EQ(std::count(test::Traced().begin(), test::Traced().end(), "Begin;"), 1);
  ds.Last();  // new records take their rowids after the commit
  EXPECT_EQ(std::to_string(F("id").AsLargeInt()), Scalar("SELECT id FROM t WHERE v = 40"));
  ds.Prior();
  EXPECT_EQ(std::to_string(F("id").AsLargeInt()), Scalar("SELECT id FROM t WHERE v = 30"));
  ds.Refresh();
  EXPECT_EQ(ds.RecordCount(), 3);
}

TEST_F(EditingTest, AFailingApplyChangesKeepsEveryPendingChange) {
  Connect("CREATE TABLE t(v integer CHECK (v > 0)); INSERT INTO t VALUES (1);");
  ds.SetFWriteMode(wmPostponed);
  ds.SetFDatasetName("t");
  ds.Open();
  ds.Edit();
  F("v").SetAsInteger(5);
  ds.Post();
  ds.Append();
  F("v").SetAsInteger(-1);  // refused at apply time
  ds.Post();
  try {
    ds.ApplyChanges();
    FAIL() << "the refused row passed";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_EQ(e.SqliteCode, 19);
  }
  EXPECT_EQ(Scalar("SELECT group_concat(v) FROM t"), "1");  // rolled back
  EXPECT_EQ(db.GetEngine().Transaction().Level(), 0);

  ds.Last();  // correct the refused value: the next apply writes both changes
  ds.Edit();
  F("v").SetAsInteger(2);
  ds.Post();
  ds.ApplyChanges();
  EXPECT_EQ(Scalar("SELECT group_concat(v) FROM (SELECT v FROM t ORDER BY v)"), "2,5");
}

TEST_F(EditingTest, EmptyTableOnlyEmptiesTables) {
  Connect("CREATE TABLE t(v integer); INSERT INTO t VALUES (1), (2); CREATE VIEW w AS SELECT v FROM t;");
  ds.SetFDatasetName("w");
  ds.Open();
  ds.EmptyTable();
  EXPECT_EQ(Scalar("SELECT count(*) FROM t"), "2");
  ds.Close();
  ds.SetFDatasetName("t");
  ds.Open();
  ds.EmptyTable();
  EXPECT_EQ(Scalar("SELECT count(*) FROM t"), "0");
  EXPECT_EQ(ds.RecordCount(), 0);
}

TEST_F(EditingTest, AppendOnlyWritesEveryRowAndKeepsNone) {
  Connect(
      "CREATE TABLE t(id INTEGER PRIMARY KEY, name string, qty integer);"
      "INSERT INTO t VALUES (1, 'old', 1), (2, 'old', 2);");
  EXPECT_FALSE(ds.AppendOnly());  // off unless asked
  ds.SetAppendOnly(true);
  ds.SetFDatasetName("t");
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 0);  // the rows of the table are not read
  EXPECT_TRUE(ds.CanModify());
  for (int i = 1; i <= 500; ++i) {
    ds.Append();
    F("name").SetAsString(std::string(static_cast<std::size_t>(i % 50), 'x') +
                          std::to_string(i));  // texts of every length
    F("qty").SetAsInteger(i);
    ds.Post();
    ASSERT_EQ(ds.RecordCount(), 0);
  }
  // A cancelled row is not written either.
  ds.Append();
  F("qty").SetAsInteger(-5);
  ds.Cancel();
  EXPECT_EQ(Scalar("SELECT count(*) || ' ' || sum(qty) || ' ' || max(id) FROM t"), "502 125253 502");
  EXPECT_EQ(Scalar("SELECT name FROM t WHERE qty = 77"), std::string(27, 'x') + "77");
  // One record buffer serves every row.
  EXPECT_EQ(ds.Recordset().MemoryBlocksCount(), 1);

  // Closed and opened again in the ordinary mode, the dataset reads every row.
  ds.Close();
  ds.SetAppendOnly(false);
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 502);
}

// One buffer serves every appended row: the texts, wide texts and byte
// values of one row must not reach the next, whether that row sets its own
// or leaves the field null.
TEST_F(EditingTest, AppendOnlyRowsKeepNoValueOfTheRowBefore) {
  Connect("CREATE TABLE t(id INTEGER PRIMARY KEY, s string, w widestring(20), bs bytes, q integer);");
  ds.SetAppendOnly(true);
  ds.SetFDatasetName("t");
  ds.Open();
  std::string expected;
  for (int i = 1; i <= 60; ++i) {
    ds.Append();
    if (i % 3 != 0) {  // every third row leaves them null
      const std::string n = std::to_string(i);
      F("s").SetAsString(std::string(static_cast<std::size_t>(i % 7), 's') + n);
      F("w").SetAsWideString(platform::Utf8ToUtf16("w" + n));
      F("bs").SetAsBytes({static_cast<std::uint8_t>(i), 1});
      char bytes[8];
      std::snprintf(bytes, sizeof bytes, "%02X01;", i);
      expected += std::string(static_cast<std::size_t>(i % 7), 's') + n + "|w" + n + "|" + bytes;
    } else {
      expected += "||;";
    }
    F("q").SetAsInteger(i);
    ds.Post();
  }
  EXPECT_EQ(Scalar("SELECT group_concat(ifnull(s, '') || '|' || ifnull(w, '') || '|' || ifnull(hex(bs), '') || ';', '') "
                   "FROM (SELECT * FROM t ORDER BY q)"),
            expected);
  EXPECT_EQ(Scalar("SELECT count(*) FROM t WHERE s IS NULL AND w IS NULL AND bs IS NULL"), "20");
}

namespace {

// Rows of Table in File, counted on a connection of its own.
std::string CountOn(const std::string& File, const std::string& Table) {
  return test::SqliteFile(File).Value("SELECT count(*) FROM " + Table);
}

}  // namespace

// Each row in its own transaction until the file is full: SQLite rolls the
// failing row's transaction back by itself. Nothing stays counted, the
// database closes, and the file holds exactly the rows that were posted.
TEST_F(EditingTest, AFullFileRowByRowLeavesNothingCountedAndKeepsThePostedRows) {
  Connect(
      "CREATE TABLE t(n integer, s text); CREATE TABLE pad(b blob);"
      "INSERT INTO pad VALUES (zeroblob(1900000));",
      "t");
  const std::string pageSize = Scalar("PRAGMA page_size");
  db.GetEngine().ExecSQL("PRAGMA max_page_count=" + std::to_string(2 * 1024 * 1024 / std::stoi(pageSize)) + ";");
  TLumbraTransaction& transaction = db.GetEngine().Transaction();
  int posted = 0;
  std::string failure;
  for (int i = 1; i <= 100000 && failure.empty(); ++i) {
    ds.Append();
    F("n").SetAsInteger(i);
    F("s").SetAsString(std::string(200, 'x'));
    try {
      ds.Post();
      posted = i;
    } catch (const platform::EDatabaseError& e) {
      failure = e.SqliteMessage;
      ds.Cancel();
    }
  }
  EXPECT_EQ(failure, "database or disk is full");
  EXPECT_GT(posted, 0);
  EXPECT_EQ(transaction.Level(), 0);
  EXPECT_FALSE(transaction.InternalTransaction());
  EXPECT_FALSE(transaction.Active());
  ds.Close();
  EXPECT_NO_THROW(db.Close());
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(CountOn(dir.File("w.lb3"), "t"), std::to_string(posted));
  EXPECT_FALSE(platform::FileExists(dir.File("w.lb3-journal")));
}

// A reader holding its read transaction: the row is inserted but its commit
// is refused (busy). The row is reported as failed, so it must not stay
// pending to be committed by the close.
TEST_F(EditingTest, ARowWhoseCommitIsRefusedIsRolledBackNotLeftPending) {
  Connect("CREATE TABLE t(n integer); INSERT INTO t VALUES (-1);", "t");
  TLumbraDatabase reader;
  reader.GetEngine().OpenDatabase(dir.File("w.lb3"), "");
  reader.GetEngine().ExecSQL("BEGIN;");
  {
    TLumbraRecordset r(&reader);
    r.Open("SELECT count(*) FROM t", 0);  // the read lock stays until COMMIT
    r.Close();
  }
  TLumbraTransaction& transaction = db.GetEngine().Transaction();
  ds.Append();
  F("n").SetAsInteger(1);
  try {
    ds.Post();
    FAIL() << "the commit went through while a reader held the file";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_EQ(e.SqliteCode, SQLITE_BUSY) << e.what();
  }
  EXPECT_EQ(transaction.Level(), 0);
  EXPECT_FALSE(transaction.InternalTransaction());
  EXPECT_FALSE(transaction.Active());  // SQLite holds nothing either
  ds.Cancel();
  reader.GetEngine().ExecSQL("COMMIT;");
  reader.GetEngine().CloseDatabase();

  // The next row goes through as usual.
  ds.Append();
  F("n").SetAsInteger(2);
  ds.Post();
  ds.Close();
  EXPECT_NO_THROW(db.Close());
  EXPECT_EQ(CountOn(dir.File("w.lb3"), "t WHERE n = 1"), "0");
  EXPECT_EQ(CountOn(dir.File("w.lb3"), "t"), "2");
}

// An INTEGER PRIMARY KEY is the row's rowid: a record whose key was edited
// follows its row, so that its next edit or its delete reaches that row and
// not the one that took its old key — in either write mode. A key that is not
// the rowid (the first column of a key of two) leaves the rowid as it was,
// and its value is shown as given, not replaced by the new row's rowid.
TEST(EditingKeys, ARecordFollowsItsRowWhenItsIntegerKeyChanges) {
  for (const TLumbraWriteMode mode : {wmDirect, wmPostponed}) {
    SCOPED_TRACE(mode == wmDirect ? "direct" : "postponed");
    test::TempDir dir;
    test::MakeDatabaseFile(dir.File("k.db"),
                           "CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT); INSERT INTO t VALUES (1, 'one'), (2, 'two');"
                           "CREATE TABLE c(k INTEGER, j TEXT, a TEXT, PRIMARY KEY (k, j));"
                           "INSERT INTO c VALUES (1, 'x', 'one'), (2, 'x', 'two');");
    TLumbraDatabase db;
    TLumbraDataset ds;
    ds.SetFDatabase(&db);
    db.SetFDatabase(dir.File("k.db"));
    db.Open();
    const auto apply = [&] {
      if (mode == wmPostponed) ds.ApplyChanges();
    };
    const auto rows = [&](const std::string& Sql) {
      std::string text;
      for (const auto& r : test::QueryRows(db.GetEngine(), Sql)) text += r[0] + "=" + r[1] + " ";
      return text;
    };

    ds.SetFWriteMode(mode);
    ds.SetFDatasetName("t");
    ds.Open();
    ds.First();  // 1 becomes 3, then 2 takes the old key 1
    ds.Edit();
    ds.FieldByName("id")->SetAsInteger(3);
    ds.Post();
    apply();
    ds.Next();
    ds.Edit();
    ds.FieldByName("id")->SetAsInteger(1);
    ds.Post();
    apply();
    ds.First();
    ASSERT_EQ(ds.FieldByName("a")->AsString(), "one");
    ds.Edit();
    ds.FieldByName("a")->SetAsString("ONE");
    ds.Post();
    apply();
    EXPECT_EQ(rows("SELECT id, a FROM t ORDER BY id"), "1=two 3=ONE ");
    ds.Delete();  // the record of key 3
    apply();
    EXPECT_EQ(rows("SELECT id, a FROM t ORDER BY id"), "1=two ");
    ds.Close();

    ds.SetFDatasetName("c");
    ds.Open();
    ds.First();
    ds.Edit();
    ds.FieldByName("k")->SetAsInteger(2);  // (2, 'y') would clash: another j first
    ds.FieldByName("j")->SetAsString("y");
    ds.Post();
    apply();
    ds.Edit();
    ds.FieldByName("a")->SetAsString("ONE");
    ds.Post();
    apply();
    EXPECT_EQ(rows("SELECT k || j, a FROM c ORDER BY rowid"), "2y=ONE 2x=two ");
    // Nor does an insert show the new rowid in place of the value given.
    ds.Append();
    ds.FieldByName("k")->SetAsInteger(7);
    ds.FieldByName("j")->SetAsString("z");
    ds.Post();
    apply();
    EXPECT_EQ(ds.FieldByName("k")->AsString(), "7");
    EXPECT_EQ(rows("SELECT rowid, k FROM c WHERE j = 'z'"), "3=7 ");
    ds.Close();
    db.Close();
  }
}

// A key column left null by an insert shows what SQLite stored: the new
// rowid where the column is the rowid itself (an INTEGER PRIMARY KEY), null
// where it is not (the first column of a longer key, a key declared DESC or
// of another integer type), as SELECT reads it — in either write mode.
TEST(EditingKeys, AKeyLeftNullShowsWhatSqliteStored) {
  const struct {
    const char* Create;
    bool IsRowId;
  } cases[] = {
      {"CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT)", true},
      {"CREATE TABLE t(k integer primary key autoincrement, v TEXT)", true},
      {"CREATE TABLE t(k INTEGER, v TEXT, PRIMARY KEY (k))", true},
      {"CREATE TABLE t(k INTEGER, v TEXT, PRIMARY KEY (k, v))", false},
      {"CREATE TABLE t(k INTEGER PRIMARY KEY DESC, v TEXT)", false},
      {"CREATE TABLE t(k BIGINT PRIMARY KEY, v TEXT)", false},
      {"CREATE TABLE t(k INT PRIMARY KEY, v TEXT)", false},
  };
  for (const TLumbraWriteMode mode : {wmDirect, wmPostponed}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(mode == wmDirect ? "direct: " : "postponed: ") + c.Create);
      test::TempDir dir;
      test::MakeDatabaseFile(dir.File("k.db"), std::string(c.Create) + "; INSERT INTO t(rowid, k, v) VALUES (5, 5, 'a');");
      TLumbraDatabase db;
      TLumbraDataset ds;
      ds.SetFDatabase(&db);
      db.SetFDatabase(dir.File("k.db"));
      db.Open();
      ds.SetFWriteMode(mode);
      ds.SetFDatasetName("t");
      ds.Open();
      for (const char* v : {"x", "y"}) {
        ds.Append();
        ds.FieldByName("v")->SetAsString(v);
        ds.Post();
        if (mode == wmPostponed) ds.ApplyChanges();
        const std::vector<std::string> stored =
            test::QueryColumn(db.GetEngine(), std::string("SELECT k FROM t WHERE v = '") + v + "'");
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0], c.IsRowId ? (v[0] == 'x' ? "6" : "7") : "<null>");
        EXPECT_EQ(ds.FieldByName("k")->IsNull() ? "<null>" : ds.FieldByName("k")->AsString(), stored[0]);
      }
      ds.Close();
      db.Close();
    }
  }
}
