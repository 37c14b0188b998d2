// The add-records run through its view interface, on a real database
// connection and an in-memory dataset: the steps and their order, what is
// sent to SQLite (traced), the closing steps after a failure, and clicks
// handled while the run pumps messages.
#include "AddRecords/AddRecordsRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "AddRecords/AddRecordsComponents.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/dataset/LumbraRecordset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "apps/AddRecords/AddRecordsFixture.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/db/MemDataSet.h"
#include "support/ForeignFiles.h"
#include "support/SqlTrace.h"

namespace lumbra::addrecords {
namespace {

using platform::testing::MemDataSet;
using test::Traced;

class RunTest : public test::AddRecordsTest {
 protected:
  void SetUp() override {
    AddRecordsTest::SetUp();
    mem.FieldDefs().Add("s", ftString);
    mem.FieldDefs().Add("n", ftInteger);
    settings.TableName = "t";
    settings.EmptyTable = false;
  }
  TAddRecordsResult Run() {
    TAddRecordsRun run(db, mem, view);
    return run.Execute(settings);
  }
  int CountTraced(const std::string& Sql) const {
    return static_cast<int>(std::count(Traced().begin(), Traced().end(), Sql));
  }

  MemDataSet mem;
  test::RecordingView view;
  TAddRecordsSettings settings;
};

TEST_F(RunTest, DoesNothingWithoutConnectionOrTable) {
  EXPECT_FALSE(Run().Started);  // not connected
  Connect();
  settings.TableName = "";
  EXPECT_FALSE(Run().Started);
  EXPECT_TRUE(view.Log.empty());
  EXPECT_FALSE(mem.Active());
  EXPECT_TRUE(Traced().empty());
}

TEST_F(RunTest, AddsNRowsInOneTransactionAndShowsTheTime) {
  Connect();
  settings.RecordsCount = 5;
  settings.DecimalSeparator = ",";
  const TAddRecordsResult r = Run();
  EXPECT_TRUE(r.Started);
  EXPECT_FALSE(r.Failed);
  EXPECT_EQ(r.RowsAdded, 5);
  ASSERT_EQ(mem.Rows.size(), 5u);
  EXPECT_EQ(mem.RowAt(4)[1].AsInt64(), 5);
  EXPECT_TRUE(mem.Active());  // stays open for the next run
  EXPECT_EQ(view.Log.front(), "elapsed 0.0000");
  EXPECT_EQ(view.Log[1], "max 5");
  EXPECT_EQ(view.Positions, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(view.Pumped, 5);
  EXPECT_TRUE(view.Log.back().rfind("elapsed Ellapsed time : ", 0) == 0) << view.Log.back();
  EXPECT_NE(view.Log.back().find(','), std::string::npos);
  EXPECT_EQ(Sent(), (test::Lines{"PRAGMA synchronous=0", "Begin;", "Commit;"}));

  // A second run reuses the open dataset.
  test::ClearTrace();
  settings.RecordsCount = 2;
  EXPECT_EQ(Run().RowsAdded, 2);
  EXPECT_EQ(mem.Rows.size(), 7u);
  EXPECT_EQ(Sent(), (test::Lines{"Begin;", "Commit;"}));  // synchronous is off already
}

TEST_F(RunTest, WithoutTheTransactionBoxNothingIsBegunOrCommitted) {
  Connect();
  settings.RecordsCount = 3;
  settings.UseTransaction = false;
  EXPECT_EQ(Run().RowsAdded, 3);
  EXPECT_EQ(CountTraced("Begin;"), 0);
  EXPECT_EQ(CountTraced("Commit;"), 0);
}

TEST_F(RunTest, NoRowsForACountBelowOneButTheTransactionIsStillSent) {
  Connect();
  for (std::int32_t n : {0, -3}) {
    test::ClearTrace();
    view.Log.clear();
    settings.RecordsCount = n;
    const TAddRecordsResult r = Run();
    EXPECT_EQ(r.RowsAdded, 0);
    EXPECT_FALSE(r.Failed);
    EXPECT_TRUE(mem.Rows.empty());
    EXPECT_EQ(CountTraced("Begin;"), 1);
    EXPECT_EQ(CountTraced("Commit;"), 1);
    EXPECT_TRUE(view.Log.back().rfind("elapsed Ellapsed time : ", 0) == 0);
  }
}

TEST_F(RunTest, SendsTheSynchronousPragmaOnlyWhenItDiffers) {
  Connect();  // the options gave the connection synchronous NORMAL
  const struct {
    TLumbraSynchronous Mode;
    const char* Sent;  // null: nothing
  } steps[] = {{syncOff, "PRAGMA synchronous=0"},
               {syncOff, nullptr},
               {syncFull, "PRAGMA synchronous=2"},
               {syncFull, nullptr},
               {syncNormal, "PRAGMA synchronous=1"}};
  for (const auto& s : steps) {
    test::ClearTrace();
    settings.Synchronous = s.Mode;
    Run();
    test::Lines writes;
    for (const std::string& t : Traced())
      if (t.rfind("PRAGMA synchronous=", 0) == 0) writes.push_back(t);
    EXPECT_EQ(writes, s.Sent ? test::Lines{s.Sent} : test::Lines{}) << "mode " << int(s.Mode);
    EXPECT_EQ(Query("PRAGMA synchronous"), test::Lines{std::to_string(int(s.Mode))});
  }
}

TEST_F(RunTest, EmptiesTheTableInsideTheRunsTransactionOnlyWhenTicked) {
  Connect("CREATE TABLE t(a); INSERT INTO t VALUES (1), (2);");
  settings.RecordsCount = 1;
  Run();  // not ticked
  EXPECT_EQ(Query("SELECT count(*) FROM t"), test::Lines{"2"});

  settings.EmptyTable = true;
  test::ClearTrace();
  Run();
  EXPECT_EQ(Query("SELECT count(*) FROM t"), test::Lines{"0"});
  const auto del = std::find_if(Traced().begin(), Traced().end(),
                                [](const std::string& s) { return s.rfind("DELETE FROM", 0) == 0; });
  ASSERT_NE(del, Traced().end());
  EXPECT_GT(del, std::find(Traced().begin(), Traced().end(), "Begin;"));
}

TEST_F(RunTest, AFailedPostEndsTheLoopAndTheRowsBeforeItAreCommitted) {
  Connect();
  settings.RecordsCount = 10;
  mem.BeforePost = [](platform::TDataSet& d) {
    if (static_cast<MemDataSet&>(d).Rows.size() == 3) throw platform::EDatabaseError("row 4 refused", 19, "constraint");
  };
  const TAddRecordsResult r = Run();
  EXPECT_TRUE(r.Failed);
  EXPECT_EQ(r.RowsAdded, 3);
  EXPECT_EQ(r.ErrorMessage, "row 4 refused");
  EXPECT_EQ(r.SqliteCode, 19);
  EXPECT_EQ(mem.Rows.size(), 3u);
  EXPECT_EQ(CountTraced("Commit;"), 1);
  // The time first, then the error.
  ASSERT_GE(view.Log.size(), 2u);
  EXPECT_TRUE(view.Log[view.Log.size() - 2].rfind("elapsed Ellapsed time : ", 0) == 0);
  EXPECT_EQ(view.Log.back(), "error constraint (SQLite 19): row 4 refused");  // SQLite's reason first
  // The refused row was dropped: the dataset is usable for the next run.
  EXPECT_EQ(mem.State(), platform::dsBrowse);
  mem.BeforePost = nullptr;
  settings.RecordsCount = 1;
  EXPECT_FALSE(Run().Failed);
}

TEST_F(RunTest, AStartRefusedBecauseATransactionIsOpenStillCommitsIt) {
  Connect();
  db.GetEngine().Transaction().Start();  // left open, say, by an earlier failed commit
  db.GetEngine().ExecSQL("INSERT INTO t VALUES (7)");
  test::ClearTrace();
  settings.RecordsCount = 3;
  settings.Synchronous = syncNormal;  // as the connection has it: no PRAGMA inside the transaction
  const TAddRecordsResult r = Run();
  EXPECT_TRUE(r.Failed);
  EXPECT_NE(r.ErrorMessage.find("within a transaction"), std::string::npos) << r.ErrorMessage;
  EXPECT_EQ(r.RowsAdded, 0);
  EXPECT_TRUE(mem.Rows.empty());
  EXPECT_EQ(CountTraced("Commit;"), 1);
  EXPECT_EQ(db.GetEngine().Transaction().Level(), 0);
  EXPECT_NE(view.Log.back().find("error"), std::string::npos);
  // The open transaction was committed: another connection sees its row.
  EXPECT_EQ(QueryOther("SELECT count(*) FROM t"), test::Lines{"1"});
}

TEST_F(RunTest, NothingIsEmptiedUnlessTheDatasetOpensAndTakesTheFirstRow) {
  Connect("CREATE TABLE t(a); INSERT INTO t VALUES (1), (2);");
  settings.EmptyTable = true;
  settings.RecordsCount = 5;
  const auto refuseOpen = [](platform::TDataSet&) {
    throw platform::EDatabaseError("cannot open", 1, "no such table", "a field of an unknown type");
  };
  const auto refusePost = [](platform::TDataSet&) {
    throw platform::EDatabaseError("row 1 refused", 19, "constraint");
  };
  const struct {
    const char* What;
    bool Transaction;
    bool OpenFails, ReadOnly, PostFails;
  } cases[] = {
      {"the open fails", true, true, false, false},
      {"the dataset is read-only", true, false, true, false},
      {"row 1 is refused", true, false, false, true},
      {"row 1 is refused, no transaction box", false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    mem.Close();
    mem.BeforeOpen = c.OpenFails ? platform::TDataSetNotifyEvent(refuseOpen) : nullptr;
    mem.ReadOnlyData = c.ReadOnly;
    mem.BeforePost = c.PostFails ? platform::TDataSetNotifyEvent(refusePost) : nullptr;
    settings.UseTransaction = c.Transaction;
    const TAddRecordsResult r = Run();
    EXPECT_TRUE(r.Failed);
    EXPECT_EQ(r.RowsAdded, 0);
    EXPECT_FALSE(r.Emptied);
    EXPECT_EQ(db.GetEngine().Transaction().Level(), 0);
    EXPECT_EQ(QueryOther("SELECT group_concat(a) FROM t"), test::Lines{"1,2"});
    // The causes the error carried are shown before it, SQLite's first.
    if (c.OpenFails) {
      EXPECT_EQ(view.Log.back(), "error no such table (SQLite 1): a field of an unknown type: cannot open");
    }
  }
  // Once the dataset takes rows, the emptying and the rows count together.
  mem.BeforeOpen = mem.BeforePost = nullptr;
  mem.ReadOnlyData = false;
  settings.UseTransaction = false;
  const TAddRecordsResult r = Run();
  EXPECT_FALSE(r.Failed) << r.ErrorMessage;
  EXPECT_EQ(r.RowsAdded, 5);
  EXPECT_EQ(QueryOther("SELECT count(*) FROM t"), test::Lines{"0"});  // the rows went to the in-memory dataset
}

TEST_F(RunTest, ClicksHandledWhileMessagesArePumped) {
  Connect();
  settings.RecordsCount = 6;
  // A click that closes and reopens the dataset (its fields are made anew).
  view.OnPump = [&] {
    if (view.Pumped == 2) {
      mem.Close();
      mem.Open();
    }
  };
  TAddRecordsResult r = Run();
  EXPECT_FALSE(r.Failed) << r.ErrorMessage;
  EXPECT_EQ(r.RowsAdded, 6);
  ASSERT_EQ(mem.Rows.size(), 6u);
  EXPECT_EQ(mem.RowAt(5)[1].AsInt64(), 6);

  // A click that closes it: the next Append fails, the rows before stay.
  mem.Rows.clear();
  view.Pumped = 0;
  view.OnPump = [&] {
    if (view.Pumped == 2) mem.Close();
  };
  r = Run();
  EXPECT_TRUE(r.Failed);
  EXPECT_EQ(r.RowsAdded, 2);
  EXPECT_EQ(mem.Rows.size(), 2u);
}

}  // namespace
}  // namespace lumbra::addrecords

namespace lumbra::addrecords {
namespace {

// The run on the real dataset: what reaches the table, per column type.
class DatasetRunTest : public test::AddRecordsTest {
 protected:
  TAddRecordsResult Run(std::int32_t N, bool Empty = true, bool Transaction = true, const std::string& Table = "v") {
    dataset.SetFDatabase(&db);
    dataset.SetFDatasetName(Table);
    TAddRecordsSettings settings;
    settings.TableName = Table;
    settings.RecordsCount = N;
    settings.EmptyTable = Empty;
    settings.UseTransaction = Transaction;
    TAddRecordsRun run(db, dataset, view);
    return run.Execute(settings);
  }
  bool HotJournal() const { return platform::FileExists(file + "-journal"); }
  static std::string ReadBytes(const std::string& FileName) {
    std::ifstream in(FileName, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  TLumbraDataset dataset;  // after db: goes first
  test::RecordingView view;
};

TEST_F(DatasetRunTest, StoresTheValueOfEachColumnType) {
  ApplyDbDesignSettings(db);  // the window's settings: texts stored as UTF-8 strings
  Connect(
      "CREATE TABLE v (s STRING, ws WIDESTRING, si SMALLINT, w WORD, n INTEGER, big LARGEINT, b BOOLEAN,"
      " f FLOAT, cur CURRENCY, bcd BCD, d DATE, t TIME, dt DATETIME, bl BLOB)");
  const TAddRecordsResult r = Run(65001);
  ASSERT_FALSE(r.Failed) << r.ErrorMessage;
  EXPECT_EQ(Query("SELECT count(*) FROM v"), test::Lines{"65001"});
  // With the window's UTF-8 setting a WIDESTRING column is typed as an 8-bit
  // string too. Every row: one character from 32 to 156, then the pattern.
  EXPECT_EQ(Query("SELECT substr(s, 2) || '|' || substr(ws, 2) FROM v WHERE n = 7"),
            test::Lines{" 7 String 7| 7 String 7"});
  EXPECT_EQ(Query("SELECT count(*) FROM v WHERE unicode(s) NOT BETWEEN 32 AND 156 OR unicode(ws) NOT BETWEEN 32 AND 156"
                  " OR substr(s, 2) <> ' ' || n || ' String ' || n OR substr(ws, 2) <> ' ' || n || ' String ' || n"),
            test::Lines{"0"});
  const std::pair<const char*, const char*> rows[] = {
      {"SELECT si || ' ' || w || ' ' || big || ' ' || b FROM v WHERE n = 7", "7 7 7 1"},
      {"SELECT si || ' ' || w || ' ' || big || ' ' || b FROM v WHERE n = 8", "8 8 8 0"},
      {"SELECT si || ' ' || w FROM v WHERE n = 31999", "31999 31999"},
      {"SELECT si || ' ' || w FROM v WHERE n = 32000", "32000 32000"},
      {"SELECT si || ' ' || w FROM v WHERE n = 40000", "32000 40000"},
      {"SELECT si || ' ' || w FROM v WHERE n = 65001", "32000 65000"},
      {"SELECT count(*) FROM v WHERE abs(f - (n + 0.123456789)) > 1e-9 OR abs(cur - (n + 0.123456789)) > 1e-4", "0"},
      // BCD keeps four decimals, stored as the value times 10,000.
      {"SELECT count(*) FROM v WHERE bcd <> n * 10000 + 1235", "0"},
      // Dates as day numbers, times as milliseconds of the day, date-times as
      // day number x 86,400,000 + milliseconds: today and now.
      {"SELECT count(*) FROM v WHERE t NOT BETWEEN 0 AND 86399999 OR d NOT BETWEEN dt / 86400000 - 1 AND dt / 86400000",
       "0"},
      {"SELECT count(*) FROM v WHERE bl IS NOT NULL", "0"},
  };
  for (const auto& [sql, expected] : rows) EXPECT_EQ(Query(sql), test::Lines{expected}) << sql;
  const int today = platform::DateTimeToDayNumber(platform::Now());
  EXPECT_NEAR(std::stoi(Query("SELECT max(d) FROM v")[0]), today, 1);
  EXPECT_EQ(view.Positions.back(), 65001);
}

TEST_F(DatasetRunTest, ReadsNoRowAndKeepsNoRowSoMemoryStaysFlat) {
  Connect(
      "CREATE TABLE v (n INTEGER, s STRING);"
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 1000) INSERT INTO v SELECT -i, 'old' "
      "FROM k;");
  const TAddRecordsResult r = Run(3000, false);
  ASSERT_FALSE(r.Failed) << r.ErrorMessage;
  EXPECT_EQ(Query("SELECT count(*) || ' ' || max(n) FROM v"), test::Lines{"4000 3000"});
  EXPECT_TRUE(dataset.Active());
  EXPECT_TRUE(dataset.AppendOnly());
  EXPECT_EQ(dataset.RecordCount(), 0);                    // neither the 1000 read nor the 3000 written
  EXPECT_EQ(dataset.Recordset().MemoryBlocksCount(), 1);  // one record buffer, used again and again
}

TEST_F(DatasetRunTest, TheRowidColumnIsLeftToSqlite) {
  Connect(
      "CREATE TABLE v (id INTEGER PRIMARY KEY, n INTEGER); INSERT INTO v VALUES (1000, -1);"
      "CREATE TABLE pair (id INTEGER, n INTEGER, PRIMARY KEY (id, n));");
  ASSERT_FALSE(Run(3, false).Failed);  // kept: the new rows follow
  EXPECT_EQ(Query("SELECT group_concat(id || ':' || n) FROM v"), test::Lines{"1000:-1,1001:1,1002:2,1003:3"});
  ASSERT_FALSE(Run(3).Failed);  // emptied: as the values always were
  EXPECT_EQ(Query("SELECT group_concat(id || ':' || n) FROM v"), test::Lines{"1:1,2:2,3:3"});
  // A primary key of two columns is no rowid: its values are written.
  dataset.Close();
  ASSERT_FALSE(Run(2, true, true, "pair").Failed);
  EXPECT_EQ(Query("SELECT group_concat(id || ':' || n) FROM pair"), test::Lines{"1:1,2:2"});
}

// A unique column that replaces the rows it clashes with would have SQLite
// delete them, an old row included, unseen by change counts: the run's
// INSERT refuses the clash instead, and the run stops there as on any unique
// column. A plain unique table keeps the plain INSERT.
TEST_F(DatasetRunTest, OnATableThatReplacesOnAClashNoRowIsLostAndTheCountIsExact) {
  Connect(
      "CREATE TABLE v (a, \"b c\" BOOLEAN UNIQUE ON CONFLICT REPLACE, n INTEGER);"
      "CREATE TABLE u (\"b c\" BOOLEAN UNIQUE, n INTEGER);");
  const auto insertText = [&] { return dataset.SQLSelectStmt().TableDefs().Items(0)->InsertStmtText(); };
  // The run writes true in odd rows and false in even ones; the old row holds false.
  const struct {
    const char* Table;
    bool Empty;
    int Added;
    const char* Rows;  // n in rowid order, afterwards
  } cases[] = {
      {"v", false, 1, "-1,1"},  // row 2 clashes with the old row, which stays
      {"v", true, 2, "1,2"},    // row 3 clashes with row 1
      {"u", true, 2, "1,2"},
  };
  for (const bool box : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.Table) + (c.Empty ? ", emptied" : ", kept") + (box ? ", one transaction" : ""));
      db.GetEngine().ExecSQL(std::string("DELETE FROM ") + c.Table + "; INSERT INTO " + c.Table +
                             " (\"b c\", n) VALUES (0, -1);");
      const TAddRecordsResult r = Run(7, c.Empty, box, c.Table);
      EXPECT_TRUE(r.Failed);
      EXPECT_EQ(r.SqliteMessage, "UNIQUE constraint failed: " + std::string(c.Table) + ".b c");
      EXPECT_NE(ErrorText(r).find(r.SqliteMessage), std::string::npos) << ErrorText(r);
      EXPECT_EQ(r.RowsAdded, c.Added);
      EXPECT_EQ(QueryOther(std::string("SELECT group_concat(n) FROM (SELECT n FROM ") + c.Table + " ORDER BY rowid)"),
                test::Lines{c.Rows});
      EXPECT_EQ(
          insertText().rfind(
              std::string(c.Table[0] == 'v' ? "INSERT OR ABORT INTO \"" : "INSERT INTO \"") + c.Table + "\" (", 0),
          0u)
          << insertText();
      EXPECT_EQ(db.GetEngine().Transaction().Level(), 0);
    }
  }
  // A temporary table comes before the main one of its name, as SQLite
  // resolves the name: its clause counts.
  db.GetEngine().ExecSQL(
      "CREATE TEMP TABLE u (\"b c\" BOOLEAN UNIQUE ON CONFLICT REPLACE, n INTEGER);"
      "INSERT INTO temp.u VALUES (0, -1);");
  const TAddRecordsResult r = Run(7, false, true, "u");
  EXPECT_EQ(r.SqliteMessage, "UNIQUE constraint failed: u.b c");
  EXPECT_EQ(r.RowsAdded, 1);
  EXPECT_EQ(Query("SELECT group_concat(n) FROM (SELECT n FROM temp.u ORDER BY rowid)"), test::Lines{"-1,1"});
}

TEST_F(DatasetRunTest, AFullDiskRollsTheRunBackAndTheReportSaysWhy) {
  // A file limited to 2 MiB, nearly full before the run.
  Connect(
      "CREATE TABLE v (n INTEGER, s STRING); INSERT INTO v VALUES (-1, 'old'), (-2, 'old');"
      "CREATE TABLE pad (b BLOB); INSERT INTO pad VALUES (zeroblob(1900000));");
  const int pageSize = std::stoi(Query("PRAGMA page_size")[0]);
  db.GetEngine().ExecSQL("PRAGMA max_page_count=" + std::to_string(2 * 1024 * 1024 / pageSize) + ";");

  // In one transaction: SQLite rolls it back itself, the emptying included.
  TAddRecordsResult r = Run(100000);
  ASSERT_TRUE(r.Failed);
  EXPECT_EQ(r.SqliteCode, SQLITE_FULL);
  EXPECT_TRUE(r.RolledBackBySqlite);
  const std::string text = ErrorText(r);
  EXPECT_EQ(text.rfind("database or disk is full", 0), 0u) << text;
  EXPECT_EQ(text.find("cannot commit"), std::string::npos) << text;
  EXPECT_EQ(r.RowsAdded, 0);
  EXPECT_FALSE(r.Emptied);
  EXPECT_EQ(db.GetEngine().Transaction().Level(), 0);
  EXPECT_EQ(QueryOther("SELECT group_concat(n) FROM v"), test::Lines{"-1,-2"});
  EXPECT_FALSE(HotJournal());
  EXPECT_NE(view.Log.back().find("database or disk is full"), std::string::npos) << view.Log.back();

  // Row by row: the rows before the full one stay, and the count says so.
  r = Run(100000, true, false);
  ASSERT_TRUE(r.Failed);
  EXPECT_EQ(r.SqliteCode, SQLITE_FULL);
  EXPECT_FALSE(r.RolledBack);
  EXPECT_TRUE(r.Emptied);
  EXPECT_GT(r.RowsAdded, 0);
  EXPECT_EQ(QueryOther("SELECT count(*) FROM v WHERE n > 0"), test::Lines{std::to_string(r.RowsAdded)});
  EXPECT_EQ(QueryOther("SELECT count(*) FROM v WHERE n < 0"), test::Lines{"0"});
  EXPECT_FALSE(HotJournal());
  // The connection is usable again: nothing is left open.
  EXPECT_EQ(db.GetEngine().Transaction().Level(), 0);
  db.GetEngine().ExecSQL("DELETE FROM pad;");
  r = Run(10);
  EXPECT_FALSE(r.Failed) << ErrorText(r);
  EXPECT_EQ(QueryOther("SELECT count(*) FROM v"), test::Lines{"10"});
}

TEST_F(DatasetRunTest, OnAReadOnlyFileTheRunReportsItsOwnErrorAndTheCloseChangesNothing) {
  file = dir.File("ro.lb3");
  test::MakeDatabaseFile(file, "CREATE TABLE v (n INTEGER, s STRING); INSERT INTO v VALUES (-1, 'old');");
  const std::string before = ReadBytes(file);
  {
    test::ReadOnlyFile readOnly(file);
    db.SetFDatabase(file);
    db.Open();
    ASSERT_TRUE(db.Connected()) << db.DatabaseError().LastErrorMsg();
    const TAddRecordsResult r = Run(10);
    ASSERT_TRUE(r.Failed);
    EXPECT_EQ(r.SqliteMessage, "attempt to write a readonly database");
    EXPECT_EQ(r.RowsAdded, 0);
    EXPECT_NE(view.Log.back().find("attempt to write a readonly database"), std::string::npos) << view.Log.back();
    // The close saves no settings into the file, says so, and raises nothing.
    EXPECT_NO_THROW(db.Close());
    EXPECT_FALSE(db.Connected());
    EXPECT_NE(db.DatabaseError().LastErrorMsg().find("\"Lumbra__DbSettings\" table was not saved"), std::string::npos);
    // What the run reported stays as it was.
    EXPECT_EQ(r.SqliteMessage, "attempt to write a readonly database");
  }
  EXPECT_EQ(ReadBytes(file), before);
}

TEST_F(DatasetRunTest, AReaderHoldingItsReadTransactionMakesTheCommitFailAndNothingChanges) {
  Connect("CREATE TABLE v (n INTEGER, s STRING); INSERT INTO v VALUES (-1, 'old');");
  for (const bool box : {true, false}) {
    for (const bool empty : {true, false}) {
      SCOPED_TRACE(std::string(box ? "transaction" : "row by row") + (empty ? ", emptied" : ", kept"));
      TLumbraDatabase reader;
      reader.GetEngine().OpenDatabase(file, "");
      reader.GetEngine().ExecSQL("BEGIN;");
      EXPECT_EQ(test::QueryColumn(reader.GetEngine(), "SELECT count(*) FROM v"),
                test::Lines{"1"});  // holds its read lock

      const TAddRecordsResult r = Run(20, empty, box);
      EXPECT_TRUE(r.Failed);
      EXPECT_EQ(r.RowsAdded, 0);
      EXPECT_FALSE(r.Emptied);
      EXPECT_FALSE(r.RolledBackBySqlite);
      EXPECT_NE(ErrorText(r).find("database is locked"), std::string::npos) << ErrorText(r);
      EXPECT_EQ(db.GetEngine().Transaction().Level(), 0);  // nothing left open to be committed later
      EXPECT_EQ(test::QueryColumn(reader.GetEngine(), "SELECT group_concat(n) FROM v"), test::Lines{"-1"});
      reader.GetEngine().ExecSQL("COMMIT;");
      reader.GetEngine().CloseDatabase();
      EXPECT_EQ(QueryOther("SELECT group_concat(n) FROM v"), test::Lines{"-1"});
      EXPECT_FALSE(HotJournal());
    }
  }
  const TAddRecordsResult r = Run(20);
  EXPECT_FALSE(r.Failed) << ErrorText(r);
  EXPECT_EQ(QueryOther("SELECT count(*) || ' ' || max(n) FROM v"), test::Lines{"20 20"});
}

}  // namespace
}  // namespace lumbra::addrecords

#include "support/ForeignFiles.h"

namespace lumbra::addrecords {
namespace {

// The run on tables that other programs made, with the presets of a plain
// ".db" file: each is filled with N rows, as SQLite counts them, or the run
// fails with its reason and the table keeps exactly its rows.
class ForeignRunTest : public test::AddRecordsTest {
 protected:
  void TearDown() override {
    dataset.Close();
    AddRecordsTest::TearDown();
  }
  // A new file of the case, opened as the window and the command line open it.
  void Use(const test::ForeignTable& Case) {
    dataset.Close();
    db.Close();
    file = test::MakeDatabaseFile(dir.File(std::string(Case.Name) + "-" + std::to_string(++files) + ".db"), Case.Sql);
    ApplyDbDesignSettings(db);
    db.SetFDatabase(file);
    db.Open();
    ASSERT_TRUE(db.Connected()) << db.DatabaseError().LastErrorMsg();
  }
  TAddRecordsResult Run(const std::string& Table, std::int32_t N, bool Transaction) {
    dataset.Close();
    dataset.SetFDatabase(&db);
    dataset.SetFDatasetName(Table);
    TAddRecordsSettings settings;
    settings.TableName = Table;
    settings.RecordsCount = N;
    settings.EmptyTable = true;
    settings.UseTransaction = Transaction;
    TAddRecordsRun run(db, dataset, view);
    return run.Execute(settings);
  }
  TLumbraDataset dataset;
  test::RecordingView view;
  int files = 0;
};

TEST_F(ForeignRunTest, EveryTableIsFilledOrKeepsExactlyItsRows) {
  constexpr int kRows = 25;
  for (const test::ForeignTable& c : test::ForeignTables()) {
    for (const bool box : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (box ? ", one transaction" : ", row by row"));
      Use(c);
      const std::string quoted = "\"" + std::string(c.Table) + "\"";
      const test::Lines before = QueryOther("SELECT * FROM " + quoted + " ORDER BY 1");
      const TAddRecordsResult r = Run(c.Table, kRows, box);
      const std::string count = QueryOther("SELECT count(*) FROM " + quoted)[0];
      if (c.Writable) {
        EXPECT_FALSE(r.Failed) << ErrorText(r);
        EXPECT_EQ(r.RowsAdded, kRows);
        EXPECT_TRUE(r.Emptied);
        EXPECT_EQ(count, std::to_string(kRows));
      } else {
        EXPECT_TRUE(r.Failed);
        EXPECT_EQ(r.RowsAdded, 0);
        EXPECT_FALSE(r.Emptied);
        EXPECT_NE(ErrorText(r).find("read-only"), std::string::npos) << ErrorText(r);
        EXPECT_EQ(QueryOther("SELECT * FROM " + quoted + " ORDER BY 1"), before);
      }
      EXPECT_EQ(db.GetEngine().Transaction().Level(), 0);
      EXPECT_EQ(QueryOther("PRAGMA integrity_check"), test::Lines{"ok"});
    }
  }
}

// What SQLite holds after a run on the tables where more than the count matters.
TEST_F(ForeignRunTest, TheValuesAreWhatSqliteHolds) {
  const auto find = [](const std::string& Name) -> const test::ForeignTable& {
    for (const test::ForeignTable& c : test::ForeignTables())
      if (Name == c.Name) return c;
    throw std::runtime_error("no case " + Name);
  };
  const struct {
    const char* Case;
    const char* Sql;
    const char* Expected;
  } checks[] = {
      // Texts and numbers of columns typed by their affinity.
      {"text_real_int", "SELECT substr(a, 2) || '|' || b || '|' || c FROM t WHERE c = 3", " 3 String 3|3.123456789|3"},
      {"untyped", "SELECT quote(a) || '|' || substr(b, 2) FROM t WHERE substr(b, 3, 1) = '2'", "NULL| 2 String 2"},
      // Generated columns: computed by SQLite from what the run wrote.
      {"generated", "SELECT count(*) FROM t WHERE b = a * 2 AND c = a || 'x' AND a BETWEEN 1 AND 4", "4"},
      // The exact name is filled; the name that differs in a non-ASCII letter is not.
      {"folded_names", "SELECT (SELECT group_concat(x) FROM \"Äbc\") || '|' || (SELECT count(*) FROM \"äbc\")",
       "upper|4"},
      {"dotted_column", "SELECT substr(\"a.b\", 2) || '|' || c FROM t WHERE c = 4", " 4 String 4|4"},
      // A key named like the rowid but not the rowid is filled like any column.
      {"real_key_named_rowid", "SELECT count(*) FROM t WHERE \"rowid\" = 0.123456789 + substr(a, 3, 1)", "4"},
      // The rowid is SQLite's; defaults are replaced by the run's values; the trigger ran per row.
      {"defaults_triggers", "SELECT group_concat(id) || '|' || (SELECT count(*) FROM log) FROM t", "1,2,3,4|4"},
  };
  for (const auto& check : checks) {
    SCOPED_TRACE(check.Case);
    Use(find(check.Case));
    const TAddRecordsResult r = Run(find(check.Case).Table, 4, true);
    ASSERT_FALSE(r.Failed) << ErrorText(r);
    EXPECT_EQ(QueryOther(check.Sql), test::Lines{check.Expected});
  }
}

}  // namespace
}  // namespace lumbra::addrecords
