// The dataset's write paths under failing file operations: a post of a new
// and of an edited record and a delete in direct mode, ApplyChanges in
// postponed mode. Every write, sync, truncate and lock call of each path
// fails once in turn (FaultLoop.h); after each the record stays in insert or
// edit state (or every pending change stays), the file holds what the caller
// was told, and the same call made again with nothing failing writes it all.
// With a kept journal a failed final sync leaves the rows written: every path
// must then say so.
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
  std::vector<SqlRow> FileRows(const char* Sql = kState) { return test::SqliteFile(file).Rows(Sql); }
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
  // The four write paths of the dataset, each from the same three rows.
  test::FaultPath InsertPath(const std::string& Name) {
    return DirectPath(
        Name,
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
  }
  test::FaultPath EditPath() {
    return DirectPath(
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
  }
  test::FaultPath DeletePath() {
    return DirectPath(
        "delete", [this] { ds.First(); }, [this] { ds.Delete(); },
        [this] {
          ASSERT_EQ(ds.RecordCount(), 3) << "a record whose delete failed left the cache";
          EXPECT_EQ(CacheRows(), FileRows());
          ds.First();
          ds.Delete();
        },
        {{"2", "b", "2"}, {"3", "c", "3"}});
  }
  // Postponed mode: an edit, a delete and two new records, applied at once.
  // DeleteLast: the row deleted is the last one, whose id the first new row
  // then takes.
  test::FaultPath ApplyPath(bool DeleteLast = false) {
    const std::vector<SqlRow> before{{"1", "a", "1"}, {"2", "b", "2"}, {"3", "c", "3"}};
    const std::vector<SqlRow> after =
        DeleteLast ? std::vector<SqlRow>{{"1", "z", "9"}, {"2", "b", "2"}, {"3", "d", "4"}, {"4", "e", "5"}}
                   : std::vector<SqlRow>{{"1", "z", "9"}, {"3", "c", "3"}, {"4", "d", "4"}, {"5", "e", "5"}};
    test::FaultPath path;
    path.Name = DeleteLast ? "apply changes (an id taken again)" : "apply changes";
    path.File = file;
    path.Prepare = [this, DeleteLast] {
      OpenFresh(wmPostponed);
      ds.First();
      ds.Edit();
      Set("z", 9);
      ds.Post();
      if (DeleteLast)
        ds.Last();
      else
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
  test::ExpectCovered(test::RunFaultLoop(InsertPath("post insert")));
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
    test::ExpectCovered(test::RunFaultLoop(InsertPath(std::string("post insert (") + m.name + " journal)")));
    EXPECT_EQ(test::SqliteFile(file).Value("PRAGMA journal_mode"), *m.fileSql ? "wal" : "delete");
  }
}

TEST_F(WriteFaultsTest, PostOfAnEditedRecordInDirectMode) { test::ExpectCovered(test::RunFaultLoop(EditPath())); }

TEST_F(WriteFaultsTest, DeleteInDirectMode) { test::ExpectCovered(test::RunFaultLoop(DeletePath())); }

TEST_F(WriteFaultsTest, ApplyChangesInPostponedMode) { test::ExpectCovered(test::RunFaultLoop(ApplyPath())); }

// A kept journal (jmPersist) commits by zeroing the journal's header and then
// syncing the journal: when that last sync fails, SQLite answers the COMMIT
// with an I/O error although the rows are in the file. Every write path must
// then say written (or the same post or ApplyChanges made again writes the
// rows twice); when the zeroing itself fails, the journal stays hot, the rows
// are rolled back by the next read, and the path must say failed.
TEST_F(WriteFaultsTest, EveryWritePathWithAPersistedJournal) {
  db.Options().SetJournalMode(jmPersist);
  for (const test::FaultPath& path :
       {InsertPath("post insert (persist journal)"), EditPath(), DeletePath(), ApplyPath(), ApplyPath(true)}) {
    SCOPED_TRACE(path.Name);
    test::ExpectCovered(test::RunFaultLoop(path));
  }
}

// The same for an edit of every kind of value: whether the edited row is in
// the file is read back through the values the edit wrote, as SQLite
// compares them with what it stored (a real, a date, a boolean, bytes with a
// zero, a non-ASCII text, a scaled number, a value made null).
TEST_F(WriteFaultsTest, EditOfEveryKindOfValueWithAPersistedJournal) {
  db.Options().SetJournalMode(jmPersist);
  FileSql =
      "CREATE TABLE k(id INTEGER PRIMARY KEY, r REAL, d DATETIME, b BOOLEAN, m BLOB, w TEXT, n NUMERIC(10,2), x "
      "INTEGER);"
      "INSERT INTO k VALUES (1, 1.5, '2020-01-02 03:04:05', 0, x'01', 'a', 1.25, 7);";
  const char state[] = "SELECT id, r, d, b, hex(m), w, n, x, typeof(x) FROM k";
  std::vector<SqlRow> before;
  std::vector<SqlRow> after;  // what the edit writes, read when nothing fails
  test::FaultPath path;
  path.Name = "post edit (every kind of value, persist journal)";
  path.File = file;
  path.Prepare = [&] {
    OpenFresh(wmDirect);
    ds.Close();
    ds.SetFDatasetName("k");
    ds.Open();
    if (before.empty()) before = FileRows(state);
    ds.First();
    ds.Edit();
    F("r").SetAsFloat(2.75);
    F("d").SetAsDateTime(45000.5);
    F("b").SetAsBoolean(true);
    F("m").SetAsBytes({0, 1, 0, 2});
    F("w").SetAsString("\xC3\xBC\xC3\x9F");
    F("n").SetAsFloat(9.5);
    F("x").Clear();
  };
  path.Run = [this] { return test::OutcomeOf([this] { ds.Post(); }); };
  path.Settle = [&](const FaultOutcome& Told) {
    FaultOutcome now = Told;
    if (Told.Failed) {
      EXPECT_EQ(FileRows(state), before) << "told failed, and the file holds the edit";
      EXPECT_EQ(ds.State(), platform::dsEdit);
      now = test::OutcomeOf([this] { ds.Post(); });
      EXPECT_FALSE(now.Failed) << now.Message;
    }
    if (after.empty()) after = FileRows(state);
    EXPECT_NE(after, before);
    return now;
  };
  path.Close = [this] { CloseAll(); };
  path.StateSql = state;
  path.Expected = [&](const FaultOutcome&) { return after; };
  test::ExpectCovered(test::RunFaultLoop(path));
  EXPECT_EQ(after.at(0).back(), "null");
}
