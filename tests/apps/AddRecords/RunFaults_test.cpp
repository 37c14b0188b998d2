// The add-records run under failing file operations (FaultLoop.h), with and
// without its transaction, emptying the table first: whatever fails, the
// file holds the rows the run reports as added, the old rows exactly when it
// reports the table emptied, and nothing is left open.
#include <gtest/gtest.h>

#include "AddRecords/AddRecordsRun.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "apps/AddRecords/AddRecordsFixture.h"
#include "platform/Files.h"
#include "support/FaultLoop.h"

namespace lumbra::addrecords {
namespace {

using test::FaultOutcome;
using test::SqlRow;

TEST(RunFaults, EveryFailurePointOfTheRun) {
  constexpr int kRows = 8;
  // The file's own journal, and one kept between transactions (its final
  // sync can fail after the rows are written: the run must count them).
  for (const bool persist : {false, true})
    for (const bool transaction : {true, false}) {
      SCOPED_TRACE(transaction ? "in one transaction" : "row by row");
      SCOPED_TRACE(persist ? "persist journal" : "delete journal");
      test::TempDir dir;
      const std::string file = dir.File("run.lb3");
      TLumbraDatabase db;
      db.SetName("Db");
      TLumbraDataset dataset;
      test::RecordingView view;
      TAddRecordsResult result;
      test::FaultPath path;
      path.Name =
          std::string(transaction ? "run (transaction" : "run (row by row") + (persist ? ", persist journal)" : ")");
      path.File = file;
      path.Prepare = [&] {
        dataset.Close();
        db.Close();
        platform::DeleteFile(file);
        platform::DeleteFile(file + "-journal");
        test::MakeDatabaseFile(file,
                               "CREATE TABLE v (n INTEGER, s STRING); INSERT INTO v VALUES (-1, 'old'), (-2, 'old');");
        db.SetFDatabase(file);
        db.Open();
        ASSERT_TRUE(db.Connected()) << db.DatabaseError().LastErrorMsg();
        dataset.SetFDatabase(&db);
        dataset.SetFDatasetName("v");
      };
      path.Run = [&] {
        TAddRecordsSettings settings;
        settings.TableName = "v";
        settings.RecordsCount = kRows;
        settings.EmptyTable = true;
        settings.UseTransaction = transaction;
        if (persist) settings.JournalMode = jmPersist;
        settings.Synchronous = syncNormal;  // the file is synced, so syncs can fail
        TAddRecordsRun run(db, dataset, view);
        run.SetSeed(7);
        result = run.Execute(settings);
        FaultOutcome told;
        told.Failed = result.Failed;
        told.Message = result.ErrorMessage;
        told.SqliteCode = result.SqliteCode;
        told.SqliteMessage = result.SqliteMessage;
        return told;
      };
      path.Settle = [&](const FaultOutcome& Told) {
        EXPECT_TRUE(db.GetEngine().GetAutoCommit()) << "a transaction is left open";
        EXPECT_EQ(db.GetEngine().Transaction().Level(), 0);
        if (!Told.Failed) {
          EXPECT_EQ(result.RowsAdded, kRows);
        }
        if (Told.Failed && transaction) {
          EXPECT_EQ(result.RowsAdded, 0);
          EXPECT_FALSE(result.Emptied);
        }
        if (Told.Failed) {
          EXPECT_NE(view.Log.back().find(Told.SqliteMessage), std::string::npos) << view.Log.back();
        }
        return Told;
      };
      path.Close = [&] {
        dataset.Close();
        db.Close();
      };
      path.StateSql = "SELECT n FROM v ORDER BY n";
      path.Expected = [&](const FaultOutcome&) {
        std::vector<SqlRow> rows;
        if (!result.Emptied) rows = {{"-2"}, {"-1"}};
        for (int n = 1; n <= result.RowsAdded; ++n) rows.push_back({std::to_string(n)});
        return rows;
      };
      test::ExpectCovered(test::RunFaultLoop(path));
    }
}

}  // namespace
}  // namespace lumbra::addrecords
