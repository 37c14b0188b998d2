// A dataset's index definitions: which of the database's indexes it lists
// and when the list is refilled, and dropping and rebuilding one index with
// exactly the statement sent (plain names as they are, any other name as a
// quoted identifier).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/dataset/LumbraDatasetIndexDefs.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraIndexDefs.h"
#include "support/Raised.h"
#include "support/SqlTrace.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

using namespace lumbra;
using test::RaisedBy;

namespace {

class DatasetIndexDefsTest : public ::testing::Test {
 protected:
  DatasetIndexDefsTest() {
    db.SetName("Db");
    ds.SetName("Ds");
    ds.SetFDatabase(&db);
    other.SetFDatabase(&db);
  }
  void SetUp() override {
    test::MakeDatabaseFile(file,
                           "CREATE TABLE People(id integer, name text UNIQUE, city text);"
                           "CREATE TABLE towns(id integer, name text);"
                           "CREATE INDEX idx_name ON People(name, city);"
                           "CREATE INDEX idx_town ON towns(name);"
                           "CREATE INDEX \"my idx\" ON people(city);"
                           "CREATE INDEX \"q\"\"x; DROP TABLE towns; --\" ON PEOPLE(id);"
                           "CREATE INDEX \"1st\" ON People(id, name);");
    db.SetFDatabase(file);
    db.Open();
    ASSERT_TRUE(db.Connected()) << db.DatabaseError().LastErrorMsg();
  }
  void TearDown() override { db.Close(); }
  static std::vector<std::string> Names(const TLumbraDatasetIndexDefs& Defs) {
    std::vector<std::string> names;
    for (int i = 0; i < Defs.Count(); ++i) names.push_back(Defs.Items(i)->IndexName());
    return names;
  }
  // The indexes of the file, by SQLite.
  std::vector<std::string> FileIndexes() {
    return test::QueryColumn(db.GetEngine(), "SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name;");
  }
  // A dataset index describing the listed index Name.
  std::unique_ptr<TLumbraDatasetIndex> Listed(const std::string& Name) {
    auto index = std::make_unique<TLumbraDatasetIndex>(&ds.IndexDefs());
    for (int i = 0; i < ds.IndexDefs().Count(); ++i)
      if (ds.IndexDefs().Items(i)->IndexName() == Name) index->Assign(*ds.IndexDefs().Items(i), nullptr);
    EXPECT_EQ(index->IndexName(), Name);
    return index;
  }

  test::TempDir dir;
  const std::string file = dir.File("i.lb3");
  TLumbraDatabase db;
  TLumbraDataset ds, other;
};

const std::vector<std::string> kPeopleIndexes = {"1st", "idx_name", "my idx", "q\"x; DROP TABLE towns; --",
                                                 "sqlite_autoindex_People_1"};

std::vector<std::string> Sorted(std::vector<std::string> V) {
  std::sort(V.begin(), V.end());
  return V;
}

TEST_F(DatasetIndexDefsTest, ListsTheIndexesOfItsTableWhateverTheCase) {
  // No name: nothing, though the database holds indexes.
  ds.IndexDefs().RefreshFromCache();
  EXPECT_EQ(ds.IndexDefs().Count(), 0);
  ASSERT_GT(db.IndexDefs().Count(), 0);

  ds.SetFDatasetName("PEOPLE");
  EXPECT_EQ(Sorted(Names(ds.IndexDefs())), kPeopleIndexes);
  // In the database's order, and the database's own objects.
  int last = -1;
  for (int i = 0; i < ds.IndexDefs().Count(); ++i) {
    const int at = db.IndexDefs().IndexOf(ds.IndexDefs().Items(i));
    EXPECT_GT(at, last);
    last = at;
  }
  other.SetFDatasetName("towns");
  EXPECT_EQ(Names(other.IndexDefs()), (std::vector<std::string>{"idx_town"}));

  // The framework's request refills from the database as it is.
  ds.UpdateIndexDefs();
  EXPECT_EQ(Sorted(Names(ds.IndexDefs())), kPeopleIndexes);

  // Leaving the database empties the list: its items were the database's.
  ds.SetFDatabase(nullptr);
  EXPECT_EQ(ds.IndexDefs().Count(), 0);
}

TEST_F(DatasetIndexDefsTest, EveryIndexRefreshOfTheDatabaseRefillsEveryDataset) {
  ds.SetFDatasetName("People");
  other.SetFDatasetName("Towns");
  db.GetEngine().ExecSQL("CREATE INDEX idx_city ON towns(name, id);");
  EXPECT_EQ(Names(other.IndexDefs()), (std::vector<std::string>{"idx_town"}));  // not read yet
  db.IndexDefs().Refresh();
  EXPECT_EQ(Sorted(Names(other.IndexDefs())), (std::vector<std::string>{"idx_city", "idx_town"}));
  EXPECT_EQ(Sorted(Names(ds.IndexDefs())), kPeopleIndexes);

  // An index described for the dataset's table, created through the
  // database's index definitions, is listed at once.
  TLumbraDatasetIndex described(&other.IndexDefs());
  described.SetFIndexName("idx_id");
  described.SetTableName(other.DatasetName());
  auto column = std::make_unique<TLumbraIndexColumn>();
  column->ColumnName = "id";
  column->Direction = cidDescending;
  described.Columns().Add(std::move(column));
  db.IndexDefs().CreateIndex(described);
  EXPECT_EQ(Sorted(Names(other.IndexDefs())), (std::vector<std::string>{"idx_city", "idx_id", "idx_town"}));
  // Each item is one of the objects the refresh made.
  for (int i = 0; i < ds.IndexDefs().Count(); ++i) EXPECT_GE(db.IndexDefs().IndexOf(ds.IndexDefs().Items(i)), 0);
}

TEST_F(DatasetIndexDefsTest, AFailedIndexReadLeavesNoDatasetWithTheDestroyedItems) {
  ds.SetFDatasetName("People");
  ASSERT_GT(ds.IndexDefs().Count(), 0);
  {
    // Another connection holds the file: the read fails after the
    // collection was emptied.
    test::SqliteFile holder(file);
    holder.Exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;");
    EXPECT_NE(RaisedBy([&] { db.IndexDefs().Refresh(); }), "");
  }
  EXPECT_EQ(ds.IndexDefs().Count(), db.IndexDefs().Count());
  for (int i = 0; i < ds.IndexDefs().Count(); ++i) EXPECT_GE(db.IndexDefs().IndexOf(ds.IndexDefs().Items(i)), 0);
  db.IndexDefs().Refresh();
  EXPECT_EQ(Sorted(Names(ds.IndexDefs())), kPeopleIndexes);
}

TEST_F(DatasetIndexDefsTest, DeleteIndexSendsItsNameAndTheDatasetNoLongerListsIt) {
  ds.SetFDatasetName("People");
  other.SetFDatasetName("people");
  auto index = Listed("idx_name");
  test::StartTrace(db.GetEngine().ConnectionHandle());
  index->DeleteIndex();
  ASSERT_FALSE(test::Traced().empty());
  EXPECT_EQ(test::Traced()[0], "Drop index idx_name");
  for (TLumbraDataset* d : {&ds, &other}) {
    const std::vector<std::string> names = Names(d->IndexDefs());
    EXPECT_EQ(std::count(names.begin(), names.end(), "idx_name"), 0);
    EXPECT_EQ(names.size(), kPeopleIndexes.size() - 1);
  }
  EXPECT_EQ(db.IndexDefs().FindIndex("idx_name"), nullptr);

  // A name that is not a plain identifier is written quoted and drops
  // exactly its index.
  struct Case {
    std::string Name, Drop, Reindex;
  };
  const std::vector<Case> cases = {
      {"my idx", "Drop index \"my idx\"", "Reindex \"my idx\""},
      {"q\"x; DROP TABLE towns; --", "Drop index \"q\"\"x; DROP TABLE towns; --\"",
       "Reindex \"q\"\"x; DROP TABLE towns; --\""},
      {"1st", "Drop index \"1st\"", "Reindex \"1st\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto odd = Listed(c.Name);
    test::StartTrace(db.GetEngine().ConnectionHandle());
    odd->Reindex();
    EXPECT_EQ(test::Traced(), (std::vector<std::string>{c.Reindex}));
    test::ClearTrace();
    odd->DeleteIndex();
    ASSERT_FALSE(test::Traced().empty());
    EXPECT_EQ(test::Traced()[0], c.Drop);
    const std::vector<std::string> names = Names(ds.IndexDefs());
    EXPECT_EQ(std::count(names.begin(), names.end(), c.Name), 0);
  }
  EXPECT_EQ(Names(ds.IndexDefs()), (std::vector<std::string>{"sqlite_autoindex_People_1"}));
  EXPECT_EQ(FileIndexes(), (std::vector<std::string>{"idx_town", "sqlite_autoindex_People_1"}));
  EXPECT_EQ(test::QueryColumn(db.GetEngine(), "SELECT count(*) FROM towns;"), (std::vector<std::string>{"0"}));
}

TEST_F(DatasetIndexDefsTest, PlainNamesAreSentAsTheyAreAndFailuresRefreshNothing) {
  ds.SetFDatasetName("People");
  TLumbraDatasetIndex index(&ds.IndexDefs());
  index.SetFIndexName("idx_name");
  test::StartTrace(db.GetEngine().ConnectionHandle());
  index.Reindex();
  EXPECT_EQ(test::Traced(), (std::vector<std::string>{"Reindex idx_name"}));

  // A drop SQLite refuses raises, and the lists stay as they were.
  TLumbraDatasetIndex missing(&ds.IndexDefs());
  missing.SetFIndexName("no_such_index");
  const TLumbraDatabaseIndex* first = ds.IndexDefs().Items(0);
  EXPECT_NE(RaisedBy([&] { missing.DeleteIndex(); }), "");
  EXPECT_EQ(ds.IndexDefs().Items(0), first);
  EXPECT_EQ(Sorted(Names(ds.IndexDefs())), kPeopleIndexes);

  // Without a database there is nothing to send the statement to.
  TLumbraDatasetIndex orphan(nullptr);
  orphan.SetFIndexName("idx_name");
  EXPECT_EQ(RaisedBy([&] { orphan.DeleteIndex(); }),
            "TLumbraDatasetIndex : The index idx_name has no dataset with a database to run its statement on.");
  EXPECT_EQ(Sorted(FileIndexes()),
            (std::vector<std::string>{"1st", "idx_name", "idx_town", "my idx", "q\"x; DROP TABLE towns; --",
                                      "sqlite_autoindex_People_1"}));
}

}  // namespace
