// The dataset's open, post and ApplyChanges when an allocation of the
// component set fails: a test binary of its own, because it replaces the
// global operator new with one that can fail its N-th call (counted only
// while a loop runs an operation). For every N up to the count of a run with
// nothing failing (or a stride of it): the failure reaches the caller,
// nothing is written half (the file holds the rows before or after, the
// record keeps its state, the pending changes stay), the same call made
// again succeeds, and nothing leaks (LeakSanitizer at exit).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "platform/Exceptions.h"
#include "platform/db/Fields.h"
#include "support/FaultLoop.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

namespace {

struct AllocHook {
  bool Counting = false;
  long Count = 0;
  long FailAt = 0;  // 0: none
  bool Fired = false;
} Hook;

void* Allocate(std::size_t Size) {
  if (Hook.Counting && ++Hook.Count == Hook.FailAt) {
    Hook.Fired = true;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(Size ? Size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t Size) { return Allocate(Size); }
void* operator new[](std::size_t Size) { return Allocate(Size); }
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(Size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t Size, const std::nothrow_t& Tag) noexcept { return operator new(Size, Tag); }
void operator delete(void* P) noexcept { std::free(P); }
void operator delete[](void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }
void operator delete[](void* P, std::size_t) noexcept { std::free(P); }
void operator delete(void* P, const std::nothrow_t&) noexcept { std::free(P); }
void operator delete[](void* P, const std::nothrow_t&) noexcept { std::free(P); }

using namespace lumbra;
using test::FaultOutcome;
using test::SqlRow;

namespace {

const char kState[] = "SELECT id, name, qty FROM t ORDER BY id";
const std::vector<SqlRow> kBefore{{"1", "a", "1"}, {"2", "b", "2"}, {"3", "c", "3"}};

// Runs Action with the N-th allocation failing (0: none); the count of
// allocations it made goes to Count.
FaultOutcome WithAllocFailing(long N, const std::function<void()>& Action, long& Count) {
  Hook = AllocHook{true, 0, N, false};
  FaultOutcome told = test::OutcomeOf(Action);
  Count = Hook.Count;
  told.Injected = Hook.Fired;
  Hook.Counting = false;
  return told;
}

class AllocFaultsTest : public ::testing::Test {
 protected:
  AllocFaultsTest() {
    db.SetName("Db");
    ds.SetName("Ds");
    ds.SetFDatabase(&db);
    file = dir.File("a.lb3");
    db.DatatypeOptions().SetFUnicodeEncoding(ueUTF8);
    db.SetFDatabase(file);
    ds.SetFDatasetName("t");
  }
  void TearDown() override { CloseAll(); }
  void Fresh() {
    CloseAll();
    std::remove(file.c_str());
    test::MakeDatabaseFile(file,
                           "CREATE TABLE t(id INTEGER PRIMARY KEY, name string, qty integer);"
                           "INSERT INTO t VALUES (1, 'a', 1), (2, 'b', 2), (3, 'c', 3);");
  }
  void CloseAll() {
    ds.Close();
    db.Close();
  }
  // The database reports a failed connection by staying disconnected, with
  // the reason as its last error: raised here as the caller would.
  void OpenAll() {
    if (!db.Connected()) db.Open();
    if (!db.Connected()) throw platform::Exception(db.DatabaseError().LastErrorMsg());
    ds.Open();
  }
  platform::TField& F(const char* Name) { return *ds.FieldByName(Name); }
  std::vector<SqlRow> CacheRows() { return test::DatasetRows(ds, {"id", "name", "qty"}); }
  std::vector<SqlRow> FileRows() { return test::SqliteFile(file).Rows(kState); }

  // The loop: Prepare, then Run with the N-th allocation failing, then
  // Settle (nothing failing) for every point; prints the points covered.
  long Loop(const char* Name, const std::function<void()>& Prepare, const std::function<void()>& Run,
            const std::function<void(const FaultOutcome&)>& Settle) {
    constexpr long kMaxPoints = 400;
    long calls = 0;
    // Twice: the first run also makes what is made once per process.
    FaultOutcome told;
    for (int i = 0; i < 2; ++i) {
      Prepare();
      told = WithAllocFailing(0, Run, calls);
      if (told.Failed) {
        ADD_FAILURE() << told.Message;
        return 0;
      }
      Settle(told);
    }
    const long stride = calls > kMaxPoints ? (calls + kMaxPoints - 1) / kMaxPoints : 1;
    long points = 0, failed = 0;
    for (long n = 1; n <= calls; n += stride) {
      SCOPED_TRACE(std::string(Name) + ": allocation " + std::to_string(n) + " of " + std::to_string(calls));
      Prepare();
      long count = 0;
      told = WithAllocFailing(n, Run, count);
      ++points;
      if (told.Failed) {
        ++failed;
        EXPECT_TRUE(told.Injected) << "failed with nothing injected: " << told.Message;
        EXPECT_FALSE(told.Message.empty());
      }
      Settle(told);
      if (::testing::Test::HasFailure()) break;
    }
    std::printf("allocation loop %s: %ld of %ld points (stride %ld): %ld failed, %ld succeeded\n", Name, points, calls,
                stride, failed, points - failed);
    EXPECT_EQ(failed, points) << "a failed allocation was taken for success";
    return points;
  }

  test::TempDir dir;
  std::string file;
  TLumbraDatabase db;
  TLumbraDataset ds;
};

}  // namespace

TEST_F(AllocFaultsTest, OpenOfTheDatabaseAndTheDataset) {
  Fresh();
  const long points = Loop(
      "open", [this] { CloseAll(); }, [this] { OpenAll(); },
      [this](const FaultOutcome& Told) {
        if (Told.Failed) {
          EXPECT_NE(Told.Message, "No Error") << "a failed connection without its reason";
          EXPECT_FALSE(ds.Active()) << "a failed open left the dataset active";
          OpenAll();  // nothing failing: opens
        }
        ASSERT_TRUE(ds.Active());
        EXPECT_TRUE(ds.CanModify()) << "opened read-only";
        EXPECT_EQ(CacheRows(), kBefore);
        EXPECT_EQ(FileRows(), kBefore);
      });
  EXPECT_GT(points, 0);
}

TEST_F(AllocFaultsTest, AppendAndPostOfANewRecordAndPostOfAnEditedOne) {
  // A new record: from Append on (the record buffer, the values, the post).
  // Today that path allocates nothing once the dataset is open (the buffer
  // comes from the cache's arena, the statement is prepared): the loop then
  // covers no point, and says so.
  std::vector<SqlRow> after = kBefore;
  after.push_back({"4", "d", "4"});
  auto add = [this] {
    ds.Append();
    F("name").SetAsString("d");
    F("qty").SetAsInteger(4);
    ds.Post();
  };
  Loop(
      "append and post",
      [this] {
        Fresh();
        OpenAll();
      },
      add,
      [this, add, after](const FaultOutcome& Told) {
        if (Told.Failed) {
          EXPECT_TRUE(db.GetEngine().GetAutoCommit()) << "a transaction is left open";
          EXPECT_EQ(FileRows(), kBefore) << "written half";
          if (ds.State() == platform::dsInsert) ds.Cancel();
          EXPECT_EQ(CacheRows(), kBefore);
          add();  // nothing failing: adds the record
        }
        EXPECT_EQ(FileRows(), after);
        EXPECT_EQ(CacheRows(), after);
      });

  // An edited record: the post alone (the record keeps edit state).
  after = kBefore;
  after[0] = {"1", "z", "9"};
  const long points = Loop(
      "post edit",
      [this] {
        Fresh();
        OpenAll();
        ds.First();
        ds.Edit();
        F("name").SetAsString("z");
        F("qty").SetAsInteger(9);
      },
      [this] { ds.Post(); },
      [this, after](const FaultOutcome& Told) {
        if (Told.Failed) {
          EXPECT_EQ(ds.State(), platform::dsEdit) << "the record left its state";
          EXPECT_TRUE(db.GetEngine().GetAutoCommit()) << "a transaction is left open";
          EXPECT_EQ(FileRows(), kBefore) << "written half";
          ds.Post();  // nothing failing: writes the record
        }
        EXPECT_EQ(ds.State(), platform::dsBrowse);
        EXPECT_EQ(FileRows(), after);
        EXPECT_EQ(CacheRows(), after);
      });
  EXPECT_GT(points, 0);
}

TEST_F(AllocFaultsTest, ApplyChangesInPostponedMode) {
  const std::vector<SqlRow> after{{"1", "z", "9"}, {"3", "c", "3"}, {"4", "d", "4"}};
  const long points = Loop(
      "apply changes",
      [this] {
        Fresh();
        ds.SetFWriteMode(wmPostponed);
        OpenAll();
        ds.First();
        ds.Edit();
        F("name").SetAsString("z");
        F("qty").SetAsInteger(9);
        ds.Post();
        ds.Next();
        ds.Delete();
        ds.Append();
        F("name").SetAsString("d");
        F("qty").SetAsInteger(4);
        ds.Post();
      },
      [this] { ds.ApplyChanges(); },
      [this, after](const FaultOutcome& Told) {
        if (Told.Failed) {
          EXPECT_TRUE(db.GetEngine().GetAutoCommit()) << "a transaction is left open";
          EXPECT_EQ(FileRows(), kBefore) << "written half";
          ds.ApplyChanges();  // nothing failing: every pending change is still there
        }
        EXPECT_EQ(FileRows(), after);
        EXPECT_EQ(CacheRows(), after);
      });
  EXPECT_GT(points, 0);
  ds.Close();
  ds.SetFWriteMode(wmDirect);
}
