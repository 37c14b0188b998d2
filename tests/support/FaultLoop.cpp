// The fault loop of a write path (see FaultLoop.h).
#include "support/FaultLoop.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <new>

#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"

namespace lumbra::test {

FaultOutcome OutcomeOf(const std::function<void()>& Action) {
  FaultOutcome outcome;
  try {
    Action();
  } catch (const platform::EDatabaseError& e) {
    outcome.Failed = true;
    outcome.Message = e.what();
    outcome.SqliteCode = e.SqliteCode;
    outcome.SqliteMessage = e.SqliteMessage;
  } catch (const std::exception& e) {
    outcome.Failed = true;
    outcome.Message = e.what();
  }
  return outcome;
}

bool HotJournal(const std::string& File) {
  // A write-ahead log is checkpointed and removed when the last connection
  // closes: one left with frames still holds writes.
  if (std::ifstream wal(File + "-wal", std::ios::binary | std::ios::ate); wal && wal.tellg() > 0) return true;
  std::ifstream in(File + "-journal", std::ios::binary);
  if (!in) return false;
  char header[8] = {};
  in.read(header, sizeof header);
  if (in.gcount() == 0) return false;  // empty: nothing to roll back
  for (char c : header)
    if (c != 0) return true;
  return false;  // zeroed header (persisted journal)
}

namespace {

// One run of the path with the N-th call of Kind failing (N = 0: none).
// Returns the outcome the caller was told.
// Calls: the calls of Kind the path made (the checks after it not counted).
FaultOutcome RunOnce(const FaultPath& Path, const FaultKind& Kind, int N, int& Calls) {
  FaultVfs& vfs = FaultVfs::Instance();
  vfs.Disarm();
  Path.Prepare();
  vfs.Reset();
  vfs.Arm(Kind.Op, N, Kind.Code);
  FaultOutcome told = Path.Run();
  Calls = vfs.Count(Kind.Op);
  vfs.Disarm();
  const bool fired = vfs.Fired();
  told.Injected = fired;
  told.InjectedOp = Kind.Op;

  if (told.Failed) {
    // The error carries SQLite's reason, of the kind that was injected.
    EXPECT_TRUE(fired) << "failed with nothing injected: " << told.Message;
    EXPECT_NE(told.SqliteCode, 0) << told.Message;
    EXPECT_FALSE(told.SqliteMessage.empty()) << told.Message;
    if (fired) {
      EXPECT_EQ(told.SqliteCode & 0xff, Kind.Code & 0xff) << told.Message;
    }
  }
  const FaultOutcome settled = Path.Settle(told);
  Path.Close();
  EXPECT_FALSE(HotJournal(Path.File)) << "hot journal left";
  {
    SqliteFile check(Path.File);
    EXPECT_EQ(check.Column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(check.Rows(Path.StateSql), Path.Expected(settled)) << (told.Failed ? told.Message : "told success");
  }
  return told;
}

}  // namespace

std::vector<FaultLoopCount> RunFaultLoop(const FaultPath& Path) {
  std::vector<FaultLoopCount> counts;
  FaultVfsScope scope(Path.File);
  scope.Vfs().Reset();
  for (const FaultKind& kind : FaultKinds()) {
    SCOPED_TRACE(Path.Name + " " + kind.Name);
    FaultLoopCount count;
    count.Kind = kind.Name;
    {
      SCOPED_TRACE("nothing failing");
      const FaultOutcome told = RunOnce(Path, kind, 0, count.Calls);
      EXPECT_FALSE(told.Failed) << told.Message;
    }
    count.Stride = count.Calls > Path.MaxPoints ? (count.Calls + Path.MaxPoints - 1) / Path.MaxPoints : 1;
    for (int n = 1; n <= count.Calls; n += count.Stride) {
      // The last call is always among the points (the end of a commit).
      const int point = (n + count.Stride > count.Calls) ? count.Calls : n;
      SCOPED_TRACE("failure point " + std::to_string(point) + " of " + std::to_string(count.Calls));
      int calls = 0;
      const FaultOutcome told = RunOnce(Path, kind, point, calls);
      ++count.Points;
      (told.Failed ? count.Failed : count.Succeeded)++;
      if (!told.Injected) ++count.NotReached;
      if (::testing::Test::HasFailure()) break;  // one point's report is enough
      if (point == count.Calls) break;
    }
    std::printf("fault loop %s %s: %d of %d points (stride %d): %d failed, %d succeeded (%d not reached)\n",
                Path.Name.c_str(), kind.Name, count.Points, count.Calls, count.Stride, count.Failed, count.Succeeded,
                count.NotReached);
    counts.push_back(count);
    if (::testing::Test::HasFailure()) break;
  }
  return counts;
}

void ExpectCovered(const std::vector<FaultLoopCount>& Counts) {
  EXPECT_EQ(Counts.size(), FaultKinds().size());
  for (std::size_t i = 0; i < Counts.size(); ++i)
    if (FaultKinds()[i].Op != FaultOp::Truncate) {
      EXPECT_GT(Counts[i].Points, 0) << Counts[i].Kind;
    }
}

std::vector<SqlRow> DatasetRows(platform::TDataSet& Dataset, const std::vector<const char*>& Fields) {
  std::vector<SqlRow> rows;
  for (Dataset.First(); !Dataset.Eof(); Dataset.Next()) {
    SqlRow row;
    for (const char* name : Fields) {
      platform::TField* f = Dataset.FieldByName(name);
      row.push_back(f->IsNull() ? "<null>" : f->AsString());
    }
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end(),
            [](const SqlRow& a, const SqlRow& b) { return std::stoll(a[0]) < std::stoll(b[0]); });
  return rows;
}

}  // namespace lumbra::test
