// The dataset's write paths under failing file operations: a post of a new
// and of an edited record and a delete in direct mode, ApplyChanges in
// postponed mode. Every write, sync, truncate and lock call of each path
// fails once in turn (FaultLoop.h); after each the record stays in insert or
// edit state (or every pending change stays), the file holds what the caller
// was told, and the same call made again with nothing failing writes it all.
#include <gtest/gtest.h>

#include <algorithm>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/database/LumbraDatabaseOptions.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "platform/Files.h"
#include "platform/db/Fields.h"
#include "support/FaultLoop.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

using namespace lumbra;
using test::FaultOutcome;
using test::SqlRow;

namespace {

const std::string kTable =
    "CREATE TABLE t(id INTEGER PRIMARY KEY, name string, qty integer);"
    "INSERT INTO t VALUES (1, 'a', 1), (2, 'b', 2), (3, 'c', 3);";
const char kState[] = "SELECT id, name, qty FROM t ORDER BY id";

class WriteFaultsTest : public ::testing::Test {
 protected:
  WriteFaultsTest() {
    db.SetName("Db");
    ds.SetName("Ds");
    ds.SetFDatabase(&db);
    file = dir.File("f.lb3");
  }
  void TearDown() override { CloseAll(); }

  // A fresh file with three rows, the database and the dataset on t open.
  void OpenFresh(TLumbraWriteMode Mode) {
    CloseAll();
    platform::DeleteFile(file);
    platform::DeleteFile(file + "-journal");
    test::MakeDatabaseFile(file, kTable + FileSql);
    db.DatatypeOptions().SetFUnicodeEncoding(ueUTF8);
    db.SetFDatabase(file);
    db.Open();
    ASSERT_TRUE(db.Connected()) << db.DatabaseError().LastErrorMsg();
    ds.SetFWriteMode(Mode);
    ds.SetFDatasetName("t");
    ds.Open();
  }
  void CloseAll() {
    ds.Close();
    db.Close();
  }
  platform::TField& F(const char* Name) { return *ds.FieldByName(Name); }
  void Set(const char* Name, int Qty) {
    F("name").SetAsString(Name);
    F("qty").SetAsInteger(Qty);
  }
  // The dataset's records as SQLite's text of their values, in id order.
  std::vector<SqlRow> CacheRows() { return test::DatasetRows(ds, {"id", "name", "qty"}); }
  std::vector<SqlRow> FileRows() { return test::SqliteFile(file).Rows(kState); }
  // After a failure: SQLite holds no transaction of the connection, and the
  // file, read on a connection of its own, still holds the rows before.
  void ExpectNothingHeld(const std::vector<SqlRow>& Before) {
    EXPECT_TRUE(db.GetEngine().GetAutoCommit()) << "a transaction is left open";
    EXPECT_EQ(db.GetEngine().Transaction().Level(), 0);
    EXPECT_EQ(FileRows(), Before);
  }
  // Path of a direct-mode operation: Prepare brings the dataset to the call,
  // Call makes it, Retry makes it again after a failure (the state it left
  // checked by the caller), After is the file once it succeeded.
  test::FaultPath DirectPath(const std::string& Name, std::function<void()> Prepare, std::function<void()> Call,
                             std::function<void()> Retry, std::vector<SqlRow> After) {
    const std::vector<SqlRow> before{{"1", "a", "1"}, {"2", "b", "2"}, {"3", "c", "3"}};
    test::FaultPath path;
    path.Name = Name;
    path.File = file;
    path.Prepare = [this, Prepare] {
      OpenFresh(wmDirect);
      Prepare();
    };
    path.Run = [Call] { return test::OutcomeOf(Call); };
    path.Settle = [this, Retry, before](const FaultOutcome& Told) {
      FaultOutcome now = Told;
      if (Told.Failed) {
        ExpectNothingHeld(before);
        Retry();  // checks the state left and calls again
        now = test::OutcomeOf([] {});
      }
      EXPECT_EQ(CacheRows(), FileRows()) << "the cache differs from the file";
      return now;
    };
    path.Close = [this] { CloseAll(); };
    path.StateSql = kState;
    path.Expected = [before, After](const FaultOutcome& O) { return O.Failed ? before : After; };
    return path;
  }

  test::TempDir dir;
  std::string file;
  std::string FileSql;  // run on the fresh file after the table is made
  TLumbraDatabase db;
  TLumbraDataset ds;
};

}  // namespace

TEST_F(WriteFaultsTest, PostOfANewRecordInDirectMode) {
  const auto path = DirectPath(
      "post insert",
      [this] {
        ds.Append();
        Set("d", 4);
      },
      [this] { ds.Post(); },
      [this] {
        ASSERT_EQ(ds.State(), platform::dsInsert) << "the failed post left insert state";
        EXPECT_EQ(F("name").AsString(), "d");
        ds.Post();
      },
      {{"1", "a", "1"}, {"2", "b", "2"}, {"3", "c", "3"}, {"4", "d", "4"}});
  test::ExpectCovered(test::RunFaultLoop(path));
}

// The same post with the other journals: one truncated at the end of each
// transaction, and a write-ahead log. (A kept journal, jmPersist, has the
// test below.)
TEST_F(WriteFaultsTest, PostOfANewRecordWithEveryJournalMode) {
  const struct {
    const char* name;
    TLumbraJournalMode mode;  // sent at every open
    const char* fileSql;      // a mode kept in the file
  } modes[] = {{"truncate", jmTruncate, ""}, {"wal", jmDelete, "PRAGMA journal_mode=WAL;"}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    db.Options().SetJournalMode(m.mode);
    TLumbraApplyModes apply = db.Options().ApplyMode();
    if (*m.fileSql) apply.Exclude(amJournalMode);
    db.Options().SetApplyMode(apply);
    // A log is synced at each commit only with the full mode.
    db.Options().SetSynchronous(*m.fileSql ? syncFull : syncNormal);
    FileSql = m.fileSql;
    const auto path = DirectPath(
        std::string("post insert (") + m.name + " journal)",
        [this] {
          ds.Append();
          Set("d", 4);
        },
        [this] { ds.Post(); },
        [this] {
          ASSERT_EQ(ds.State(), platform::dsInsert) << "the failed post left insert state";
          ds.Post();
        },
        {{"1", "a", "1"}, {"2", "b", "2"}, {"3", "c", "3"}, {"4", "d", "4"}});
    test::ExpectCovered(test::RunFaultLoop(path));
    EXPECT_EQ(test::SqliteFile(file).Value("PRAGMA journal_mode"), *m.fileSql ? "wal" : "delete");
  }
}

// Known fault, not mended yet: with a kept journal (jmPersist) SQLite
// commits by zeroing the journal's header and then syncs the journal; when
// that last sync fails it answers the COMMIT with an I/O error although the
// row is in the file. The post reports a failure, keeps the record in insert
// state, and the next post writes the row a second time. Run it with
// --gtest_also_run_disabled_tests.
TEST_F(WriteFaultsTest, DISABLED_PostOfANewRecordWithAPersistedJournal) {
  db.Options().SetJournalMode(jmPersist);
  const auto path = DirectPath(
      "post insert (persist journal)",
      [this] {
        ds.Append();
        Set("d", 4);
      },
      [this] { ds.Post(); },
      [this] {
        ASSERT_EQ(ds.State(), platform::dsInsert) << "the failed post left insert state";
        ds.Post();
      },
      {{"1", "a", "1"}, {"2", "b", "2"}, {"3", "c", "3"}, {"4", "d", "4"}});
  test::ExpectCovered(test::RunFaultLoop(path));
}

TEST_F(WriteFaultsTest, PostOfAnEditedRecordInDirectMode) {
  const auto path = DirectPath(
      "post edit",
      [this] {
        ds.First();
        ds.Edit();
        Set("z", 9);
      },
      [this] { ds.Post(); },
      [this] {
        ASSERT_EQ(ds.State(), platform::dsEdit) << "the failed post left edit state";
        EXPECT_EQ(F("name").AsString(), "z");
        ds.Post();
      },
      {{"1", "z", "9"}, {"2", "b", "2"}, {"3", "c", "3"}});
  test::ExpectCovered(test::RunFaultLoop(path));
}

TEST_F(WriteFaultsTest, DeleteInDirectMode) {
  const auto path = DirectPath(
      "delete", [this] { ds.First(); }, [this] { ds.Delete(); },
      [this] {
        ASSERT_EQ(ds.RecordCount(), 3) << "a record whose delete failed left the cache";
        EXPECT_EQ(CacheRows(), FileRows());
        ds.First();
        ds.Delete();
      },
      {{"2", "b", "2"}, {"3", "c", "3"}});
  test::ExpectCovered(test::RunFaultLoop(path));
}

TEST_F(WriteFaultsTest, ApplyChangesInPostponedMode) {
  const std::vector<SqlRow> before{{"1", "a", "1"}, {"2", "b", "2"}, {"3", "c", "3"}};
  const std::vector<SqlRow> after{{"1", "z", "9"}, {"3", "c", "3"}, {"4", "d", "4"}, {"5", "e", "5"}};
  test::FaultPath path;
  path.Name = "apply changes";
  path.File = file;
  path.Prepare = [this] {
    OpenFresh(wmPostponed);
    ds.First();
    ds.Edit();
    Set("z", 9);
    ds.Post();
    ds.Next();
    ds.Delete();
    ds.Append();
    Set("d", 4);
    ds.Post();
    ds.Append();
    Set("e", 5);
    ds.Post();
  };
  path.Run = [this] { return test::OutcomeOf([this] { ds.ApplyChanges(); }); };
  path.Settle = [this, before](const FaultOutcome& Told) {
    FaultOutcome now = Told;
    if (Told.Failed) {
      ExpectNothingHeld(before);
      EXPECT_EQ(ds.RecordCount(), 4) << "the pending changes are not all kept";
      now = test::OutcomeOf([this] { ds.ApplyChanges(); });  // every pending change is still there
      EXPECT_FALSE(now.Failed) << now.Message;
    }
    EXPECT_EQ(CacheRows(), FileRows()) << "the cache differs from the file";
    return now;
  };
  path.Close = [this] { CloseAll(); };
  path.StateSql = kState;
  path.Expected = [before, after](const FaultOutcome& O) { return O.Failed ? before : after; };
  test::ExpectCovered(test::RunFaultLoop(path));
}
