// The operations that write SQL: names reach exactly their object (quotes,
// blanks and semicolons inside names), what each operation re-reads or
// refreshes, copying a table with its silent failure, the index operations,
// views, triggers, detaching, and the order of a table refresh.
#include <gtest/gtest.h>

#include <algorithm>

#include "LumbraErrorLang.h"
#include "SchemaFixture.h"
#include "platform/Format.h"

namespace lumbra::test {
namespace {

// A name that would end the statement and start another one if it were not
// written as an identifier.
const std::string kOdd = "we\"ird; DROP TABLE victim; --";
const std::string kOddSql = "\"we\"\"ird; DROP TABLE victim; --\"";

class Statements : public SchemaTest {
 protected:
  void SetUp() override {
    SchemaTest::SetUp();
    Exec("CREATE TABLE victim (v);");
    Exec("INSERT INTO victim VALUES (1);");
    Exec("CREATE TABLE " + kOddSql + " (id INTEGER PRIMARY KEY, name TEXT);");
    Exec("INSERT INTO " + kOddSql + " (name) VALUES ('x'), ('y'), ('z');");
    db.TableDefs.Refresh();
    db.IndexDefs.Refresh();
    db.Views.Refresh();
    db.Triggers.Refresh();
  }
  bool VictimIntact() { return Scalar("SELECT count(*) FROM victim;") == "1"; }
  std::string Count(const std::string& SqlName) { return Scalar("SELECT count(*) FROM " + SqlName + ";"); }
  std::string ObjectNamed(const std::string& Name) {
    return Scalar("SELECT type FROM sqlite_master WHERE name = " + QuoteLiteral(Name) + ";");
  }
};

TEST_F(Statements, TableOperationsReachExactlyTheirTable) {
  StartTrace();
  db.TableDefs.EmptyTable(kOdd);
  EXPECT_EQ(Written(), (std::vector<std::string>{"DELETE FROM " + kOddSql + ";"}));
  EXPECT_EQ(Count(kOddSql), "0");

  StartTrace();
  db.TableDefs.Reindex(kOdd);
  EXPECT_EQ(Written(), (std::vector<std::string>{"REINDEX " + kOddSql}));

  const std::string newName = "n\"ew; name";
  StartTrace();
  db.TableDefs.RenameAs(kOdd, newName);
  ASSERT_GE(Written().size(), 1u);
  EXPECT_EQ(Written()[0], "ALTER TABLE " + kOddSql + " RENAME TO \"n\"\"ew; name\"");
  EXPECT_EQ(ObjectNamed(newName), "table");
  ASSERT_NE(db.TableDefs.FindTable(newName), nullptr);  // re-read

  StartTrace();
  db.TableDefs.FindTable(newName)->DeleteTable(false);
  EXPECT_EQ(Written(), (std::vector<std::string>{"DROP TABLE \"n\"\"ew; name\";"}));
  EXPECT_EQ(ObjectNamed(newName), "<none>");
  EXPECT_EQ(db.TableDefs.FindTable(newName), nullptr);
  EXPECT_TRUE(VictimIntact());
}

TEST_F(Statements, IndexViewAndTriggerOperationsReachExactlyTheirObject) {
  Exec("CREATE INDEX \"i\"\"x; DROP TABLE victim; --\" ON victim (v);");
  const std::string index = "i\"x; DROP TABLE victim; --";
  ASSERT_EQ(ObjectNamed(index), "index");
  db.IndexDefs.Refresh();
  StartTrace();
  db.IndexDefs.FindIndex(index)->Reindex();
  db.IndexDefs.DeleteIndex(index);
  EXPECT_EQ(Written(), (std::vector<std::string>{"REINDEX \"i\"\"x; DROP TABLE victim; --\"",
                                                 "DROP INDEX \"i\"\"x; DROP TABLE victim; --\";"}));
  EXPECT_EQ(ObjectNamed(index), "<none>");
  EXPECT_EQ(db.IndexDefs.FindIndex(index), nullptr);  // refreshed

  const std::string view = "vi\"ew; DROP TABLE victim; --";
  const std::string viewSql = "\"vi\"\"ew; DROP TABLE victim; --\"";
  StartTrace();
  db.Views.CreateView(view, "SELECT v FROM victim", false, false);
  EXPECT_EQ(Written(), (std::vector<std::string>{"CREATE VIEW " + viewSql + " AS SELECT v FROM victim;"}));
  EXPECT_EQ(ObjectNamed(view), "view");
  ASSERT_NE(db.Views.FindView(view), nullptr);
  StartTrace();
  db.Views.FindView(view)->DeleteView();
  EXPECT_EQ(Written(), (std::vector<std::string>{"DROP VIEW " + viewSql + ";"}));
  EXPECT_EQ(db.Views.FindView(view), nullptr);
  EXPECT_EQ(ObjectNamed(view), "<none>");

  const std::string trigger = "tr\"ig; DROP TABLE victim;";
  db.Triggers.CreateTrigger(
      "CREATE TRIGGER \"tr\"\"ig; DROP TABLE victim;\" AFTER INSERT ON victim BEGIN SELECT 1; END;");
  db.Triggers.Refresh();
  StartTrace();
  db.Triggers.DeleteTrigger(trigger);
  EXPECT_EQ(Written(), (std::vector<std::string>{"DROP TRIGGER \"tr\"\"ig; DROP TABLE victim;\";"}));
  EXPECT_EQ(ObjectNamed(trigger), "<none>");
  EXPECT_TRUE(VictimIntact());
  EXPECT_EQ(ObjectNamed(kOdd), "table");
}

TEST_F(Statements, ObjectsOfAnAttachedDatabaseAreWrittenWithTheirAlias) {
  Exec("ATTACH DATABASE " + QuoteLiteral(dir.File("other.lb3")) + " AS \"o s\";");
  Exec("CREATE TABLE \"o s\".victim (v);");
  Exec("INSERT INTO \"o s\".victim VALUES (1), (2);");
  Exec("CREATE INDEX \"o s\".ix ON victim (v);");
  auto entry = std::make_unique<TLumbraDatabaseAttached>(&db.Databases);
  entry->SetAliasName("o s");
  TLumbraDatabaseAttached* alias = entry.get();
  db.Databases.Add(std::move(entry));
  // The attached objects as a reader appends them: copies marked with the alias.
  TLumbraTableDefs tables(nullptr);
  tables.Items(tables.Add(std::make_unique<TLumbraTableDef>(&tables)))->SetTableName("victim");
  TLumbraDatabaseIndexDefs indexes(nullptr);
  indexes.Items(indexes.Add(std::make_unique<TLumbraDatabaseIndex>(&indexes)))->StoreIndexName("ix");
  db.TableDefs.AddTableDefs(tables, alias);
  db.IndexDefs.AddIndexes(indexes, alias);

  StartTrace();
  db.TableDefs.EmptyTable("o s.victim");
  db.IndexDefs.FindIndex("o s.ix")->DeleteIndex();
  EXPECT_EQ(Written(), (std::vector<std::string>{"DELETE FROM \"o s\".\"victim\";", "DROP INDEX \"o s\".\"ix\";"}));
  EXPECT_EQ(Scalar("SELECT count(*) FROM \"o s\".victim;"), "0");
  EXPECT_TRUE(VictimIntact());  // the main database's namesake
  // The item forwards its own parts, not a name the main table also has.
  db.TableDefs.FindTable("o s.victim")->DeleteTable(false);
  EXPECT_TRUE(VictimIntact());
  EXPECT_EQ(Scalar("SELECT count(*) FROM \"o s\".sqlite_master WHERE name = 'victim';"), "0");
  db.Databases.DetachAll();
}

TEST_F(Statements, CopyTable) {
  const int reads = db.Reader.TableReads;
  db.TableDefs.CopyTable(kOdd, "co\"py; x", false, nullptr);
  EXPECT_EQ(Count("\"co\"\"py; x\""), "3");
  EXPECT_EQ(Scalar("SELECT sql FROM sqlite_master WHERE name = 'co\"py; x';"),
            "CREATE TABLE \"co\"\"py; x\" (id INTEGER PRIMARY KEY, name TEXT)");
  EXPECT_EQ(db.Reader.TableReads, reads + 1);
  EXPECT_NE(db.TableDefs.FindTable("co\"py; x"), nullptr);
  EXPECT_EQ(db.GetEngine().Transaction().Level(), 0);

  // A temporary copy; a table named like a keyword of its own statement.
  Exec("CREATE TABLE \"create\" (\"table\" TEXT);");
  Exec("INSERT INTO \"create\" VALUES ('k');");
  db.TableDefs.Refresh();
  db.TableDefs.CopyTable("create", "tmp", true, nullptr);
  EXPECT_EQ(Scalar("SELECT type FROM sqlite_temp_master WHERE name = 'tmp';"), "table");
  EXPECT_EQ(Scalar("SELECT \"table\" FROM temp.tmp;"), "k");
  EXPECT_TRUE(VictimIntact());

  // A statement that does not read as a plain CREATE TABLE: the first token
  // equal to the name, with its brackets, is replaced.
  TLumbraTableDef handMade(&db.TableDefs);
  handMade.SetTableName("victim");
  handMade.SetSql("CREATE TABLE /* note */ [victim] (v)");
  handMade.CopyTable("victim2", false, nullptr);
  EXPECT_EQ(Scalar("SELECT sql FROM sqlite_master WHERE name = 'victim2';"), "CREATE TABLE \"victim2\" (v)");
  EXPECT_EQ(Count("victim2"), "1");
}

TEST_F(Statements, CopyTableFailsSilentlyAndRollsBack) {
  // The target exists: nothing copied, nothing raised, re-read all the same.
  const int reads = db.Reader.TableReads;
  StartTrace();
  EXPECT_NO_THROW(db.TableDefs.CopyTable(kOdd, "victim", false, nullptr));
  // The re-read comes after the rollback.
  const auto& traced = Traced();
  const auto rollback = std::find(traced.begin(), traced.end(), "Rollback;");
  ASSERT_NE(rollback, traced.end());
  EXPECT_TRUE(std::any_of(rollback, traced.end(), [](const std::string& s) { return s.rfind("SELECT name", 0) == 0; }));
  const auto written = Written();
  EXPECT_EQ(written.front(), "Begin;");
  EXPECT_EQ(written.back(), "Rollback;");
  EXPECT_TRUE(VictimIntact());
  EXPECT_EQ(db.Reader.TableReads, reads + 1);
  EXPECT_EQ(db.GetEngine().Transaction().Level(), 0);

  // The rows do not go in (a foreign key they break, checked only now): the
  // table made by the first statement goes too.
  Exec("CREATE TABLE parent (id INTEGER PRIMARY KEY);");
  Exec("CREATE TABLE child (p REFERENCES parent (id));");
  Exec("INSERT INTO child VALUES (99);");
  Exec("PRAGMA foreign_keys = ON;");
  db.TableDefs.Refresh();
  EXPECT_NO_THROW(db.TableDefs.CopyTable("child", "child2", false, nullptr));
  EXPECT_EQ(ObjectNamed("child2"), "<none>");
  EXPECT_EQ(db.TableDefs.FindTable("child2"), nullptr);
  EXPECT_EQ(db.GetEngine().Transaction().Level(), 0);

  // An unknown source table is a lookup error, raised before anything runs.
  EXPECT_EQ(RaisedBy([&] { db.TableDefs.CopyTable("nope", "x", false, nullptr); }),
            "Db: TLumbraTableDefs.TableByName : Requested TableDef not found");
}

TEST_F(Statements, WhatIsReReadAndWhatIsNot) {
  const int count = db.TableDefs.Count();
  const TLumbraTableDef* first = db.TableDefs.Items(0);
  int reads = db.Reader.TableReads;

  db.TableDefs.EmptyTable("victim");  // nothing re-read, no item replaced
  EXPECT_EQ(Scalar("SELECT count(*) FROM victim;"), "0");
  EXPECT_EQ(db.TableDefs.Count(), count);
  EXPECT_EQ(db.TableDefs.Items(0), first);
  db.TableDefs.Reindex("victim");
  EXPECT_EQ(db.Reader.TableReads, reads);

  StartTrace();
  db.TableDefs.RenameAs("victim", "");  // an empty new name does nothing
  db.IndexDefs.RenameIndex("whatever", "");
  EXPECT_TRUE(Traced().empty());

  EXPECT_NO_THROW(db.TableDefs.DeleteTable("nope", true));
  EXPECT_EQ(db.Reader.TableReads, ++reads);
  EXPECT_THROW(db.TableDefs.DeleteTable("nope", false), platform::EDatabaseError);
  EXPECT_EQ(db.Reader.TableReads, reads);  // the failed statement stops it

  db.TableDefs.CreateTable("CREATE TABLE made (m);");
  EXPECT_EQ(db.Reader.TableReads, ++reads);
  EXPECT_NE(db.TableDefs.FindTable("made"), nullptr);
}

TEST_F(Statements, IndexOperations) {
  auto index = std::make_unique<TLumbraIndex>();
  index->SetFIndexName("ix_name");
  index->SetTableName(kOdd);
  index->SetUnique(true);
  for (auto [name, direction] : {std::pair{"name", cidAscending}, {"id", cidUnknown}}) {
    auto column = std::make_unique<TLumbraIndexColumn>();
    column->ColumnName = name;
    column->Direction = direction;
    index->Columns().Add(std::move(column));
  }
  const int reads = db.Reader.IndexReads;
  db.Calls.clear();
  StartTrace();
  db.IndexDefs.CreateIndex(*index);
  const std::string created = "CREATE UNIQUE INDEX \"ix_name\" ON " + kOddSql + " (\"name\" ASC, \"id\" DESC);";
  EXPECT_EQ(Written(), (std::vector<std::string>{created}));
  EXPECT_EQ(db.Reader.IndexReads, reads + 1);
  EXPECT_EQ(db.Calls, (std::vector<std::string>{"open attached", "close attached", "dataset indexes"}));

  // Dropped through the item: still listed until the next refresh.
  TLumbraDatabaseIndex* item = db.IndexDefs.FindIndex("ix_name");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->Unique());
  item->DeleteIndex();
  EXPECT_EQ(ObjectNamed("ix_name"), "<none>");
  EXPECT_EQ(db.IndexDefs.FindIndex("ix_name"), item);
  db.IndexDefs.Refresh();
  EXPECT_EQ(db.IndexDefs.FindIndex("ix_name"), nullptr);

  // Renaming: created anew with the same table, uniqueness and columns.
  db.IndexDefs.CreateIndex(*index);
  db.IndexDefs.RenameIndex("IX_NAME", "ix_new");
  EXPECT_EQ(ObjectNamed("ix_name"), "<none>");
  const TLumbraDatabaseIndex* renamed = db.IndexDefs.FindIndex("ix_new");
  ASSERT_NE(renamed, nullptr);
  EXPECT_TRUE(renamed->Unique());
  EXPECT_EQ(renamed->TableName(), kOdd);
  ASSERT_EQ(renamed->Columns().Count(), 2);
  EXPECT_EQ(renamed->Columns().Items(1)->ColumnName, "id");

  // A new name that is no identifier: refused before any SQL is sent.
  for (const char* bad : {"1ix", "ix-new"}) {
    StartTrace();
    try {
      db.IndexDefs.RenameIndex("ix_new", bad);
      ADD_FAILURE() << bad;
    } catch (const platform::Exception& e) {
      EXPECT_EQ(e.Message(), platform::Format(LumbraMsg(msgIndexSetIndexName), {bad}));
    }
    EXPECT_TRUE(Traced().empty()) << bad;
    EXPECT_EQ(db.IndexDefs.FindIndex("ix_new"), renamed);
  }
  // An unknown old name raises the lookup error.
  EXPECT_EQ(RaisedBy([&] { db.IndexDefs.RenameIndex("nope", "x"); }),
            "Db: TLumbraIndexDefs.IndexByName : Requested index not found");

  StartTrace();
  db.IndexDefs.Reindex();
  EXPECT_EQ(Traced(), (std::vector<std::string>{"Reindex Binary"}));
}

TEST_F(Statements, ViewsAndTriggers) {
  StartTrace();
  db.Views.CreateView("v", "SELECT 1", true, true);
  db.Views.CreateView("v", "SELECT 2", true, true);  // exists: nothing, no error
  EXPECT_EQ(Written(), (std::vector<std::string>{"CREATE TEMPORARY VIEW IF NOT EXISTS \"v\" AS SELECT 1;",
                                                 "CREATE TEMPORARY VIEW IF NOT EXISTS \"v\" AS SELECT 2;"}));
  EXPECT_EQ(Scalar("SELECT * FROM temp.v;"), "1");
  EXPECT_EQ(db.Reader.ViewReads, 3);
  EXPECT_THROW(db.Views.CreateView("v", "SELECT 3", true, false), platform::EDatabaseError);
  EXPECT_EQ(db.Reader.ViewReads, 3);

  // Triggers are not refreshed by their own operations.
  const int reads = db.Reader.TriggerReads;
  db.Triggers.CreateTrigger("CREATE TRIGGER tr AFTER DELETE ON victim BEGIN SELECT 1; END;");
  EXPECT_EQ(db.Triggers.FindTrigger("tr"), nullptr);
  db.Triggers.Refresh();
  TLumbraTrigger* tr = db.Triggers.FindTrigger("tr");
  ASSERT_NE(tr, nullptr);
  tr->DeleteTrigger();
  EXPECT_EQ(ObjectNamed("tr"), "<none>");
  EXPECT_EQ(db.Triggers.FindTrigger("tr"), tr);
  EXPECT_EQ(db.Reader.TriggerReads, reads + 1);
}

TEST_F(Statements, TableRefreshOrder) {
  auto& options = db.DatatypeOptions();
  options.SetFUnicodeEncoding(ueRawText);
  // A rule set by hand goes with the refresh; the reader already sees the presets.
  options.TranslationRules().Insert(0, std::make_unique<TLumbraFieldTypeTranslationRule>("text", mmAll, ftBoolean));
  options.CustomFieldDefs().Add(std::make_unique<TLumbraCustomFieldDef>(kOdd, "id", ftGuid, 0, 0));
  db.Calls.clear();
  db.TableDefs.Refresh();
  EXPECT_EQ(db.Reader.FirstRuleSeen, "widestring");
  EXPECT_EQ(db.Calls, (std::vector<std::string>{"open attached", "close attached"}));
  EXPECT_EQ(db.TableDefs.FindFieldDef(kOdd, "id")->DataType(), ftGuid);  // applied after the read
  EXPECT_EQ(db.TableDefs.FindFieldDef(kOdd, "name")->DataType(), ftUnknown);

  // A re-read neither resets the rules nor applies the custom definitions.
  options.TranslationRules().Insert(0, std::make_unique<TLumbraFieldTypeTranslationRule>("text", mmAll, ftBoolean));
  db.TableDefs.CreateTable("CREATE TABLE later (l);");
  EXPECT_EQ(db.Reader.FirstRuleSeen, "text");
  EXPECT_EQ(db.TableDefs.FindFieldDef(kOdd, "name")->DataType(), ftBoolean);
  EXPECT_EQ(db.TableDefs.FindFieldDef(kOdd, "id")->DataType(), ftInteger);

  // A failing read still closes the attached connections.
  db.Calls.clear();
  db.Reader.FailNextRead = true;
  EXPECT_THROW(db.TableDefs.Refresh(), platform::EDatabaseError);
  EXPECT_EQ(db.Calls, (std::vector<std::string>{"open attached", "close attached"}));

  // Without a translator nothing is read and the picture stays.
  db.HasReader = false;
  db.Calls.clear();
  const TLumbraTableDef* kept = db.TableDefs.Items(0);
  db.TableDefs.Refresh();
  db.Views.Refresh();
  EXPECT_EQ(db.TableDefs.Items(0), kept);
  EXPECT_TRUE(db.Calls.empty());
}

TEST_F(Statements, DetachAllDetachesFromTheLast) {
  for (const char* alias : {"a", "b"}) {
    Exec("ATTACH DATABASE " + QuoteLiteral(dir.File(std::string(alias) + ".lb3")) + " AS " + alias + ";");
    db.Databases.Items(db.Databases.Add(std::make_unique<TLumbraDatabaseAttached>(&db.Databases)))->SetAliasName(alias);
  }
  db.Calls.clear();
  db.Databases.DetachAll();
  EXPECT_EQ(db.Calls, (std::vector<std::string>{"detach b", "detach a"}));
  EXPECT_EQ(db.Databases.Count(), 0);
  EXPECT_EQ(Query("PRAGMA database_list;").size(), 1u);
}

}  // namespace
}  // namespace lumbra::test
