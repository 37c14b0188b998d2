// Emptying a table through the schema collection under failing file
// operations (FaultLoop.h): with its own statement and inside a transaction
// of the caller, the rows are all there or all gone, as the caller was told.
#include <gtest/gtest.h>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"
#include "platform/Files.h"
#include "support/FaultLoop.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

using namespace lumbra;
using test::FaultOutcome;
using test::SqlRow;

TEST(WriteFaults, EmptyTable) {
  test::TempDir dir;
  const std::string file = dir.File("e.lb3");
  std::vector<SqlRow> rows;
  // Ids 1 to 30, the rows the recursive insert in Prepare writes; this is the expected table
  // whenever a run reports failure.
  for (int id = 1; id <= 30; ++id) rows.push_back({std::to_string(id)});
  for (const bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "in the caller's transaction" : "alone");
    TLumbraDatabase db;
    db.SetName("Db");
    test::FaultPath path;
    path.Name = inTransaction ? "EmptyTable (transaction)" : "EmptyTable";
    path.File = file;
    // Closing first lets the file and any leftover journal be deleted and rebuilt, so every fault
    // run starts from the same 30 rows.
    path.Prepare = [&] {
      db.Close();
      platform::DeleteFile(file);
      platform::DeleteFile(file + "-journal");
      test::MakeDatabaseFile(file,
                             "CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB); CREATE INDEX tb ON t(b);"
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30)"
                             " INSERT INTO t SELECT i, randomblob(500) FROM n;");
      db.SetFDatabase(file);
      db.Open();
      ASSERT_TRUE(db.Connected()) << db.DatabaseError().LastErrorMsg();
    };
    path.Run = [&] {
      return test::OutcomeOf([&] {
        // Alone, EmptyTable's own statement decides; with a transaction, the caller's commit
        // decides.
        if (!inTransaction) return db.TableDefs().EmptyTable("t");
        db.GetEngine().Transaction().Start();
        try {
          db.TableDefs().EmptyTable("t");
          db.GetEngine().Transaction().Commit();
        } catch (...) {
          // Rolling back before rethrowing leaves no transaction open, which Settle checks; the
          // rethrow lets OutcomeOf record the failure.
          db.GetEngine().Transaction().Rollback();
          throw;
        }
      });
    };
    // The file is read through test::SqliteFile rather than db: all rows if the caller was told of
    // a failure, none if told of success.
    path.Settle = [&](const FaultOutcome& Told) {
      EXPECT_TRUE(db.GetEngine().GetAutoCommit()) << "a transaction is left open";
      EXPECT_EQ(db.GetEngine().Transaction().Level(), 0);
      EXPECT_EQ(test::SqliteFile(file).Rows("SELECT id FROM t ORDER BY id"),
                Told.Failed ? rows : std::vector<SqlRow>{});
      return Told;
    };
    path.Close = [&] { db.Close(); };
    path.StateSql = "SELECT id FROM t ORDER BY id";
    // The same all-or-nothing rule, for the loop's own check through StateSql.
    path.Expected = [&](const FaultOutcome& O) { return O.Failed ? rows : std::vector<SqlRow>{}; };
    test::ExpectCovered(test::RunFaultLoop(path));
  }
}
