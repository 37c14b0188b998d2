// A table whose key clash deletes rows (ON CONFLICT REPLACE on a UNIQUE or
// PRIMARY KEY): after a post whose INSERT or UPDATE clashed, the dataset
// shows what the file holds, the rows SQLite deleted gone from it too. The
// pre-update hook that watches those writes is the application's again
// afterwards, and tables without such a clause never get it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "LumbraApi_v3.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "platform/Exceptions.h"
#include "platform/db/Fields.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

using namespace lumbra;

namespace {

using Rows = std::vector<test::SqlRow>;

// What a pre-update hook was told: the operation, the table and the rowid
// (the new one of an insert, else the old one).
struct HookLog {
  std::vector<std::string> Events;
  static void Hook(void* UserData, sqlite3*, int Op, const char* Database, const char* Table, long long OldRowId,
                   long long NewRowId) {
    const char* op = Op == SQLITE_INSERT ? "insert" : Op == SQLITE_DELETE ? "delete" : "update";
    static_cast<HookLog*>(UserData)->Events.push_back(std::string(op) + " " + Database + "." + Table + " " +
                                                      std::to_string(Op == SQLITE_INSERT ? NewRowId : OldRowId));
  }
};

class ReplacingClashTest : public ::testing::Test {
 protected:
  ReplacingClashTest() {
    db.SetName("Db");
    ds.SetName("Ds");
    ds.SetFDatabase(&db);
  }
  void TearDown() override {
    ds.Close();
    db.Close();
  }
  void Connect(const std::string& Sql, const std::string& File = "r.lb3") {
    test::MakeDatabaseFile(dir.File(File), Sql);
    db.SetFDatabase(dir.File(File));
    db.Open();
    ASSERT_TRUE(db.Connected()) << db.DatabaseError().LastErrorMsg();
  }
  void OpenTable(const std::string& Table) {
    ds.SetFDatasetName(Table);
    ds.Open();
  }
  platform::TField& F(const std::string& Name) { return *ds.FieldByName(Name); }
  // Every record the dataset shows, each value as text, sorted; the cursor
  // is put back where it was.
  Rows Shown() {
    Rows rows;
    const int at = ds.RecNo();
    for (ds.First(); !ds.Eof(); ds.Next()) {
      test::SqlRow row;
      for (platform::TField* f : ds.Fields().List()) row.push_back(f->IsNull() ? "<null>" : f->AsString());
      rows.push_back(row);
    }
    if (at > 0) ds.SetRecNo(at);
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // What SQLite holds, the same way.
  Rows InFile(const std::string& Table) {
    Rows rows = test::QueryRows(db.GetEngine(), "SELECT * FROM \"" + Table + "\"");
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  void Set(const std::vector<std::pair<std::string, std::string>>& Values) {
    for (const auto& [field, value] : Values) F(field).SetAsString(value);
  }
  sqlite3* Handle() { return db.GetEngine().ConnectionHandle(); }

  test::TempDir dir;
  TLumbraDatabase db;
  TLumbraDataset ds;
};

// One table per way of declaring the replacing key. Each holds three rows,
// told apart by Marker ("a", "b", "c"); Append writes a new row whose key is
// row b's, Edit gives row a the key of row c. The INTEGER PRIMARY KEY gives
// the new row the very rowid of the row it replaces.
struct ClashCase {
  const char* Table;
  const char* Sql;
  std::string Marker;
  std::vector<std::pair<std::string, std::string>> Append;
  std::vector<std::pair<std::string, std::string>> Edit;
};

const ClashCase kClashCases[] = {
    {"kv",
     "CREATE TABLE kv(k TEXT PRIMARY KEY ON CONFLICT REPLACE, v TEXT);"
     "INSERT INTO kv VALUES ('ka', 'a'), ('kb', 'b'), ('kc', 'c');",
     "v",
     {{"k", "kb"}, {"v", "new"}},
     {{"k", "kc"}}},
    {"xy",
     "CREATE TABLE xy(x INTEGER, y INTEGER, name TEXT, UNIQUE (x, y) ON CONFLICT REPLACE);"
     "INSERT INTO xy VALUES (1, 1, 'a'), (1, 2, 'b'), (2, 2, 'c');",
     "name",
     {{"x", "1"}, {"y", "2"}, {"name", "new"}},
     {{"x", "2"}, {"y", "2"}}},
    {"ip",
     "CREATE TABLE ip(id INTEGER PRIMARY KEY ON CONFLICT REPLACE, name TEXT);"
     "INSERT INTO ip VALUES (1, 'a'), (2, 'b'), (3, 'c');",
     "name",
     {{"id", "2"}, {"name", "new"}},
     {{"id", "3"}}},
};

}  // namespace

TEST_F(ReplacingClashTest, APostThatReplacedRowsLeavesTheDatasetAsTheFile) {
  for (const ClashCase& c : kClashCases) {
    SCOPED_TRACE(c.Table);
    Connect(c.Sql, std::string(c.Table) + ".lb3");
    OpenTable(c.Table);
    ASSERT_EQ(ds.RecordCount(), 3);

    ds.Append();
    Set(c.Append);
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 3);  // row b is gone
    EXPECT_EQ(Shown(), InFile(c.Table));
    EXPECT_FALSE(ds.Locate(c.Marker, platform::Variant(std::string("b")), {}));
    EXPECT_EQ(F(c.Marker).AsString(), "new");  // the cursor is on the new record
    EXPECT_EQ(ds.RecNo(), ds.RecordCount());

    ASSERT_TRUE(ds.Locate(c.Marker, platform::Variant(std::string("a")), {}));
    ds.Edit();
    Set(c.Edit);
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 2);  // row c is gone
    EXPECT_EQ(Shown(), InFile(c.Table));
    EXPECT_EQ(F(c.Marker).AsString(), "a");  // on the edited record
    for (const auto& [field, value] : c.Edit) EXPECT_EQ(F(field).AsString(), value);

    ds.Close();
    db.Close();
  }
}

TEST_F(ReplacingClashTest, RecordsAFilterHidesGoToo) {
  Connect(
      "CREATE TABLE kv(k TEXT PRIMARY KEY ON CONFLICT REPLACE, v INTEGER);"
      "INSERT INTO kv VALUES ('a', 1), ('b', 2);");
  OpenTable("kv");
  ds.OnFilterRecord = [](platform::TDataSet& D, bool& Accept) { Accept = D.FieldByName("k")->AsString() != "b"; };
  ds.SetFiltered(true);
  ASSERT_EQ(ds.RecordCount(), 1);
  ds.Append();
  Set({{"k", "b"}, {"v", "20"}});
  ds.Post();
  ds.SetFiltered(false);
  EXPECT_EQ(Shown(), InFile("kv"));
  EXPECT_EQ(ds.RecordCount(), 2);
}

TEST_F(ReplacingClashTest, PostponedChangesDropTheReplacedRowsOnceApplied) {
  Connect(
      "CREATE TABLE kv(k TEXT PRIMARY KEY ON CONFLICT REPLACE, v INTEGER);"
      "INSERT INTO kv VALUES ('a', 1), ('b', 2), ('c', 3), ('d', 4);");
  ds.SetFWriteMode(wmPostponed);
  OpenTable("kv");
  ds.Append();
  Set({{"k", "b"}, {"v", "20"}});
  ds.Post();
  ASSERT_TRUE(ds.Locate("k", platform::Variant(std::string("a")), {}));
  ds.Edit();
  Set({{"k", "c"}});
  ds.Post();
  // Deleting the row the edit replaces asks for what the file will hold anyway.
  ASSERT_TRUE(ds.Locate("v", platform::Variant(3), {}));
  ASSERT_EQ(F("k").AsString(), "c");
  ds.Delete();
  ASSERT_TRUE(ds.Locate("v", platform::Variant(2), {}));  // the old b, about to go
  EXPECT_EQ(ds.RecordCount(), 4);                         // nothing written yet

  ds.ApplyChanges();
  EXPECT_EQ(InFile("kv"), (Rows{{"b", "20"}, {"c", "1"}, {"d", "4"}}));
  EXPECT_EQ(Shown(), InFile("kv"));
  EXPECT_EQ(F("k").AsString(), "d");  // as after a delete: on the record after it
  ds.Refresh();
  EXPECT_EQ(Shown(), InFile("kv"));
}

TEST_F(ReplacingClashTest, AFailedPostDropsNothing) {
  // The second table of the join refuses the row after the first one's
  // INSERT replaced a row: the rollback brings that row back.
  Connect(
      "CREATE TABLE kv(k TEXT PRIMARY KEY ON CONFLICT REPLACE, v INTEGER);"
      "CREATE TABLE o(y INTEGER CHECK (y > 0));"
      "INSERT INTO kv VALUES ('a', 1), ('b', 2); INSERT INTO o VALUES (1);");
  ds.SetSQLText("SELECT kv.k, kv.v, o.y FROM kv, o");
  ds.Open();
  ds.Append();
  Set({{"k", "b"}, {"v", "20"}, {"y", "-1"}});
  EXPECT_THROW(ds.Post(), platform::EDatabaseError);
  ds.Cancel();
  EXPECT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(test::QueryRows(db.GetEngine(), "SELECT k, v FROM kv ORDER BY k"), (Rows{{"a", "1"}, {"b", "2"}}));

  // Nothing of the failed post is left to drop by the next one.
  ds.Append();
  Set({{"k", "c"}, {"v", "3"}, {"y", "5"}});
  ds.Post();
  EXPECT_EQ(Shown(), (Rows{{"a", "1", "1"}, {"b", "2", "1"}, {"c", "3", "5"}}));
}

TEST_F(ReplacingClashTest, TheApplicationsHookSeesEveryChangeAndIsPutBack) {
  Connect(
      "CREATE TABLE kv(k TEXT PRIMARY KEY ON CONFLICT REPLACE, v TEXT CHECK (v <> 'bad'));"
      "INSERT INTO kv VALUES ('a', '1'), ('b', '2');");
  OpenTable("kv");
  ASSERT_TRUE(ds.SQLSelectStmt().TableDefs().Items(0)->WatchesInsert());
  HookLog log;
  ASSERT_TRUE(db.GetEngine().SetPreUpdateHook(&HookLog::Hook, &log));

  ds.Append();
  Set({{"k", "b"}, {"v", "20"}});
  ds.Post();
  EXPECT_EQ(log.Events, (std::vector<std::string>{"delete main.kv 2", "insert main.kv 3"}));
  EXPECT_EQ(Shown(), InFile("kv"));

  // A failed step puts the hook back as well, and drops nothing.
  ds.Append();
  Set({{"k", "a"}, {"v", "bad"}});
  EXPECT_THROW(ds.Post(), platform::EDatabaseError);
  ds.Cancel();
  EXPECT_EQ(Shown(), InFile("kv"));
  EXPECT_EQ(ds.RecordCount(), 2);

  log.Events.clear();
  db.GetEngine().ExecSQL("DELETE FROM kv WHERE k = 'a'");
  EXPECT_EQ(log.Events, (std::vector<std::string>{"delete main.kv 1"}));
  // The slot holds the application's hook: taking it out hands back its data.
  EXPECT_EQ(lumbra::sqlite3_preupdate_hook(Handle(), nullptr, nullptr), &log);
}

TEST_F(ReplacingClashTest, TablesWithoutAReplacingKeyLeaveTheHookAlone) {
  // A REPLACE on NOT NULL deletes no row; a plain key refuses the clash.
  Connect(
      "CREATE TABLE t(k TEXT PRIMARY KEY, n TEXT NOT NULL ON CONFLICT REPLACE DEFAULT 'x');"
      "INSERT INTO t VALUES ('a', 'y');");
  OpenTable("t");
  EXPECT_FALSE(ds.SQLSelectStmt().TableDefs().Items(0)->WatchesInsert());
  EXPECT_FALSE(ds.SQLSelectStmt().TableDefs().Items(0)->WatchesUpdate());
  // A hook set on the handle itself, past the engine, stays for every post.
  HookLog log;
  lumbra::sqlite3_preupdate_hook(Handle(), &HookLog::Hook, &log);
  ds.Append();
  Set({{"k", "b"}, {"n", "z"}});
  ds.Post();
  ds.Edit();
  Set({{"n", "w"}});
  ds.Post();
  EXPECT_EQ(log.Events, (std::vector<std::string>{"insert main.t 2", "update main.t 2"}));
  EXPECT_EQ(lumbra::sqlite3_preupdate_hook(Handle(), nullptr, nullptr), &log);
  EXPECT_EQ(Shown(), InFile("t"));
}

TEST_F(ReplacingClashTest, ARefusingInsertVerbIsNotWatched) {
  Connect("CREATE TABLE kv(k TEXT PRIMARY KEY ON CONFLICT REPLACE, v INTEGER);");
  ds.SetInsertConflict(icAbort);
  OpenTable("kv");
  EXPECT_FALSE(ds.SQLSelectStmt().TableDefs().Items(0)->WatchesInsert());
  EXPECT_TRUE(ds.SQLSelectStmt().TableDefs().Items(0)->WatchesUpdate());  // an UPDATE takes the table's clause
}

TEST_F(ReplacingClashTest, WithoutTheHookInTheLibraryTheDatasetWritesAsBefore) {
  Connect(
      "CREATE TABLE kv(k TEXT PRIMARY KEY ON CONFLICT REPLACE, v INTEGER);"
      "INSERT INTO kv VALUES ('a', 1), ('b', 2);");
  const auto bound = lumbra::sqlite3_preupdate_hook;
  lumbra::sqlite3_preupdate_hook = nullptr;  // as a library built without it binds
  EXPECT_FALSE(db.GetEngine().SetPreUpdateHook(&HookLog::Hook, nullptr));
  OpenTable("kv");
  EXPECT_FALSE(ds.SQLSelectStmt().TableDefs().Items(0)->WatchesInsert());
  ds.Append();
  Set({{"k", "b"}, {"v", "20"}});
  ds.Post();
  lumbra::sqlite3_preupdate_hook = bound;
  // Written; the replaced row stays shown until the next read.
  EXPECT_EQ(InFile("kv"), (Rows{{"a", "1"}, {"b", "20"}}));
  EXPECT_EQ(ds.RecordCount(), 3);
  ds.Refresh();
  EXPECT_EQ(Shown(), InFile("kv"));
}
