// The run as a measuring tool: the journal mode and the batches of commits
// (what SQLite was sent, traced, and what is in the file), the phase
// timings, repeats and the matrix of settings with its CSV.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "AddRecords/AddRecordsMatrix.h"
#include "AddRecords/AddRecordsRun.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "apps/AddRecords/AddRecordsFixture.h"
#include "support/SqlTrace.h"

namespace lumbra::addrecords {
namespace {

using test::Lines;
using test::Traced;

class MeasureTest : public test::AddRecordsTest {
 protected:
  void SetUp() override {
    Connect("CREATE TABLE v (n INTEGER CHECK (n < 1000000), s STRING)");
    dataset.SetFDatabase(&db);
    dataset.SetFDatasetName("v");
    settings.TableName = "v";
  }
  TAddRecordsResult Run(std::int32_t N) {
    settings.RecordsCount = N;
    test::ClearTrace();
    TAddRecordsRun run(db, dataset, view);
    return run.Execute(settings);
  }
  // The statements that write, one letter each: P a PRAGMA that sets a
  // value, B "Begin;", C "Commit;", R "Rollback;", D a DELETE, I an INSERT.
  static std::string Shape() {
    std::string out;
    for (const std::string& s : Traced()) {
      if (s.rfind("PRAGMA ", 0) == 0 && s.find('=') != std::string::npos) out += 'P';
      if (s == "Begin;") out += 'B';
      if (s == "Commit;") out += 'C';
      if (s == "Rollback;") out += 'R';
      if (s.rfind("DELETE", 0) == 0) out += 'D';
      if (s.rfind("INSERT", 0) == 0) out += 'I';
    }
    return out;
  }
  static Lines PragmaWrites() {
    Lines out;
    for (const std::string& s : Traced())
      if (s.rfind("PRAGMA ", 0) == 0 && s.find('=') != std::string::npos) out.push_back(s);
    return out;
  }

  TLumbraDataset dataset;  // after db: goes first
  test::RecordingView view;
  TAddRecordsSettings settings;
};

TEST_F(MeasureTest, BatchesCommitEveryNRowsAndKeepWhatWasCommittedWhenARowFails) {
  const struct {
    std::int32_t batch;
    bool transaction;
    const char* shape;
  } cases[] = {
      {4, true, "BDIIIICBIIIICBIIC"},  // 4 + 4 + 2: no empty transaction at the end
      {5, true, "BDIIIIICBIIIIIC"},    // a full last batch is committed by the closing steps
      {0, true, "BDIIIIIIIIIIC"},      // one transaction
      {20, true, "BDIIIIIIIIIIC"},
      {4, false, "BDICBICBICBICBICBICBICBICBICBIC"},  // no transaction box: every row commits itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    settings.BatchSize = c.batch;
    settings.UseTransaction = c.transaction;
    const TAddRecordsResult r = Run(10);
    ASSERT_FALSE(r.Failed) << r.ErrorMessage;
    EXPECT_EQ(Shape().substr(Shape().find('B')), c.shape);
    EXPECT_EQ(r.RowsAdded, 10);
    EXPECT_EQ(QueryOther("SELECT group_concat(n) FROM v"), Lines{"1,2,3,4,5,6,7,8,9,10"});
  }

  // Row 7 breaks the table's CHECK: the two full batches stay, and the
  // report counts them.
  dataset.Close();
  db.GetEngine().ExecSQL("DROP TABLE v; CREATE TABLE v (n INTEGER CHECK (n < 7), s STRING);");
  db.RefreshDefinitions();
  settings.BatchSize = 3;
  settings.UseTransaction = true;
  const TAddRecordsResult r = Run(10);
  ASSERT_TRUE(r.Failed);
  EXPECT_EQ(r.RowsAdded, 6);
  EXPECT_TRUE(r.Emptied);
  EXPECT_EQ(QueryOther("SELECT group_concat(n) FROM v"), Lines{"1,2,3,4,5,6"});
  EXPECT_EQ(db.GetEngine().Transaction().Level(), 0);
}

TEST_F(MeasureTest, EachJournalModeReachesTheFileThroughTheOptions) {
  const struct {
    const char* name;
    const char* sent;  // nullptr: the connection is in that mode already
  } cases[] = {
      {"wal", "PRAGMA journal_mode=WAL"},         {"truncate", "PRAGMA journal_mode=TRUNCATE"},
      {"persist", "PRAGMA journal_mode=PERSIST"}, {"memory", "PRAGMA journal_mode=MEMORY"},
      {"off", "PRAGMA journal_mode=OFF"},         {"off", nullptr},
      {"delete", "PRAGMA journal_mode=DELETE"},
  };
  settings.Synchronous = syncNormal;  // as the connection is: no synchronous PRAGMA
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<TLumbraJournalMode> mode = JournalFromName(c.name);
    ASSERT_TRUE(mode);
    EXPECT_STREQ(JournalName(*mode), c.name);
    settings.JournalMode = mode;
    const TAddRecordsResult r = Run(3);
    ASSERT_FALSE(r.Failed) << r.ErrorMessage;
    EXPECT_EQ(PragmaWrites(), c.sent ? Lines{c.sent} : Lines{});
    EXPECT_EQ(Shape().substr(0, c.sent ? 2 : 1), c.sent ? "PB" : "B");  // set before the transaction starts
    EXPECT_EQ(Query("PRAGMA journal_mode"), Lines{c.name});
    EXPECT_EQ(QueryOther("SELECT count(*) FROM v"), Lines{"3"});
  }
  // Only the six names; anything else is no mode at all.
  for (const char* bad : {"WAL", "wal;", "", "delete,wal", "exclusive"}) EXPECT_FALSE(JournalFromName(bad)) << bad;
  for (const char* bad : {"OFF", "2", "extra"}) EXPECT_FALSE(SyncFromName(bad)) << bad;
}

TEST_F(MeasureTest, PhasesAddUpToTheMeasuredSpan) {
  settings.BatchSize = 100;
  const TAddRecordsResult r = Run(2000);
  ASSERT_FALSE(r.Failed) << r.ErrorMessage;
  const TAddRecordsResult::TPhases& p = r.Phases;
  EXPECT_GT(p.Open, 0);
  EXPECT_GT(p.Empty, 0);
  EXPECT_GT(p.Loop, 0);
  EXPECT_GT(p.Commit, 0);
  // The engine's clock (milliseconds) spans the loop and the commit.
  EXPECT_NEAR(r.MeasuredSeconds(), r.ElapsedSeconds, 0.005 + r.ElapsedSeconds * 0.05);
}

TEST_F(MeasureTest, AMatrixRunsEveryCellOnAFreshTableWithItsOwnSettings) {
  TMatrixChoices choices;
  choices.Syncs = {syncFull, syncOff};
  choices.Journals = {jmWal, jmTruncate};
  choices.Transactions = {false, true};
  choices.Rows = 20;
  choices.Repeat = 3;
  std::vector<TMatrixCell> cells = MatrixCells(choices);
  ASSERT_EQ(cells.size(), 8u);
  EXPECT_EQ(CellLabel(cells[0]), "sync=full journal=wal transaction=off");
  EXPECT_EQ(CellLabel(cells[7]), "sync=off journal=truncate transaction=on");

  settings.EmptyTable = false;  // the matrix empties anyway
  Lines seen;                   // per run: the cell, its PRAGMAs, its shape, what the file holds before
  TAddRecordsRun run(db, dataset, view);
  TAddRecordsResult failure;
  std::size_t current = 99;
  const auto onCell = [&](std::size_t Index, const TMatrixCell& Cell, int RunNo) {
    if (current != 99) {
      std::string pragmas;
      for (const std::string& s : PragmaWrites()) pragmas += s + ";";
      std::string shape = Shape();
      std::erase(shape, 'P');
      seen.push_back(std::to_string(current) + " " + pragmas + " " + shape);
    }
    current = Index;
    seen.push_back("run " + std::to_string(Index) + "." + std::to_string(RunNo) + " rows before " +
                   QueryOther("SELECT count(*) FROM v")[0]);
    test::ClearTrace();
  };
  test::ClearTrace();
  ASSERT_TRUE(RunMatrix(run, settings, choices, cells, onCell, failure)) << failure.ErrorMessage;
  for (const TMatrixCell& c : cells) {
    EXPECT_EQ(c.Seconds.size(), 3u);
    EXPECT_EQ(c.Median.RowsAdded, 20);
    EXPECT_GT(c.RowsPerSecond(), 0);
  }
  // Every run but the first finds the 20 rows of the one before; the
  // settings are sent when they change, before the transaction.
  // Run n (cell n / 3) is announced at seen[2n] and summed up at seen[2n + 1].
  std::string rowByRow = "BDIC";  // the emptying waits for the first row; then each row commits itself
  for (int i = 2; i <= 20; ++i) rowByRow += "BIC";
  const std::string oneTransaction = "BD" + std::string(20, 'I') + "C";
  ASSERT_EQ(seen.size(), 47u);
  EXPECT_EQ(seen[0], "run 0.1 rows before 0");
  EXPECT_EQ(seen[1], "0 PRAGMA synchronous=2;PRAGMA journal_mode=WAL; " + rowByRow);
  EXPECT_EQ(seen[2], "run 0.2 rows before 20");
  EXPECT_EQ(seen[3], "0  " + rowByRow);
  EXPECT_EQ(seen[7], "1  " + oneTransaction);
  EXPECT_EQ(seen[13], "2 PRAGMA journal_mode=TRUNCATE; " + rowByRow);
  EXPECT_EQ(seen[24], "run 4.1 rows before 20");
  EXPECT_EQ(seen[25], "4 PRAGMA synchronous=0;PRAGMA journal_mode=WAL; " + rowByRow);
  EXPECT_EQ(seen[46], "run 7.3 rows before 20");
  EXPECT_EQ(QueryOther("SELECT count(*) FROM v"), Lines{"20"});

  const std::string csv = MatrixCsv(cells);
  std::istringstream in(csv);
  Lines lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0],
            "sync,journal,transaction,rows,runs,seconds_min,seconds_median,seconds_max,rows_per_second,"
            "open_seconds,empty_seconds,loop_seconds,commit_seconds");
  EXPECT_EQ(lines[1].rfind("full,wal,off,20,3,", 0), 0u) << lines[1];
  EXPECT_EQ(lines[8].rfind("off,truncate,on,20,3,", 0), 0u) << lines[8];
  const std::string table = MatrixTable(cells);
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 9);
}

TEST_F(MeasureTest, AMatrixStopsAtTheFirstFailingRunAndKeepsWhatItMeasured) {
  TMatrixChoices choices;
  choices.Syncs = {syncOff};
  choices.Journals = {jmDelete};
  choices.Transactions = {true, false};
  choices.Rows = 5;
  std::vector<TMatrixCell> cells = MatrixCells(choices);
  TAddRecordsRun run(db, dataset, view);
  TAddRecordsResult failure;
  // The second cell's table refuses rows.
  const auto onCell = [&](std::size_t Index, const TMatrixCell&, int) {
    if (Index == 1)
      db.GetEngine().ExecSQL("CREATE TRIGGER no BEFORE INSERT ON v BEGIN SELECT RAISE(ABORT, 'no'); END;");
  };
  EXPECT_FALSE(RunMatrix(run, settings, choices, cells, onCell, failure));
  EXPECT_TRUE(failure.Failed);
  EXPECT_NE(ErrorText(failure).find("no"), std::string::npos);
  EXPECT_EQ(cells[0].Seconds.size(), 1u);
  EXPECT_TRUE(cells[1].Seconds.empty());
  std::istringstream in(MatrixCsv(cells));
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  EXPECT_EQ(lines, 2);  // the header and the cell measured
}

TEST(MatrixTexts, StatsAndNames) {
  const struct {
    std::vector<double> values;
    double min, median, max;
  } cases[] = {
      {{3}, 3, 3, 3},
      {{5, 1, 3}, 1, 3, 5},
      {{4, 1, 3, 2}, 1, 2.5, 4},
      {{2, 2, 9, 2, 2}, 2, 2, 9},
  };
  for (const auto& c : cases) {
    const TStats s = StatsOf(c.values);
    EXPECT_EQ(s.Min, c.min);
    EXPECT_EQ(s.Median, c.median);
    EXPECT_EQ(s.Max, c.max);
  }
  const TMatrixChoices defaults;  // off/normal/full x delete/wal x on/off
  const std::vector<TMatrixCell> cells = MatrixCells(defaults);
  ASSERT_EQ(cells.size(), 12u);
  Lines labels;
  for (const TMatrixCell& c : cells) labels.push_back(CellLabel(c));
  EXPECT_EQ(labels[0], "sync=off journal=delete transaction=on");
  EXPECT_EQ(labels[3], "sync=off journal=wal transaction=off");
  EXPECT_EQ(labels[11], "sync=full journal=wal transaction=off");
}

}  // namespace
}  // namespace lumbra::addrecords
