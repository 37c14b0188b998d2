// The transaction object: the statements it sends, the level it counts, the
// internal trio around one row, and closing with a level still open.
#include "EngineFixture.h"

using namespace lumbra;
using lumbra::test::EngineTest;
using lumbra::test::RaisedBy;
using lumbra::test::StartTrace;
using lumbra::test::Traced;
using Sent = std::vector<std::string>;

namespace {

class TransactionTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Open();
    Engine().ExecSQL("CREATE TABLE t(x)");
    StartTrace(Engine().ConnectionHandle());
  }
  TLumbraTransaction& Transaction() { return Engine().Transaction(); }
};

}  // namespace

TEST_F(TransactionTest, StartAndCommitCountOneLevel) {
  Transaction().Start();
  EXPECT_EQ(Transaction().Level(), 1);
  Transaction().Commit();
  EXPECT_EQ(Transaction().Level(), 0);
  Transaction().Start();
  Transaction().Rollback();
  EXPECT_EQ(Transaction().Level(), 0);
  EXPECT_EQ(Traced(), (Sent{"Begin;", "Commit;", "Begin;", "Rollback;"}));
}

TEST_F(TransactionTest, CommitWithoutATransactionRaisesSqlitesText) {
  try {
    Transaction().Commit();
    FAIL() << "Commit; without a transaction was accepted";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Db: 1: cannot commit - no transaction is active");
    EXPECT_EQ(e.SqliteCode, 1);
    EXPECT_EQ(e.SqliteMessage, "cannot commit - no transaction is active");
  }
  EXPECT_EQ(Transaction().Level(), 0);
  const auto& log = Errors().ErrorStringList();
  ASSERT_EQ(log.Count(), 5);
  EXPECT_EQ(log[1], "    Message : 1: cannot commit - no transaction is active");
  EXPECT_EQ(log[2], "    Error code : 1");

  db.SetName("");  // an unnamed database raises the plain message
  EXPECT_EQ(RaisedBy([&] { Transaction().Rollback(); }), "1: cannot rollback - no transaction is active");
  EXPECT_EQ(Transaction().Level(), 0);
}

TEST_F(TransactionTest, SecondStartIsRefusedAndOneCommitEndsTheFirst) {
  Transaction().Start();
  EXPECT_EQ(RaisedBy([&] { Transaction().Start(); }), "Db: 1: cannot start a transaction within a transaction");
  EXPECT_EQ(Transaction().Level(), 1);
  Transaction().Commit();
  EXPECT_EQ(Transaction().Level(), 0);
  EXPECT_EQ(Traced(), (Sent{"Begin;", "Begin;", "Commit;"}));
}

TEST_F(TransactionTest, InternalTransactionWrapsARowOnlyWhenNoneIsOpen) {
  // No level counted: the row gets its own transaction.
  Transaction().StartInternalTransaction();
  EXPECT_TRUE(Transaction().InternalTransaction());
  EXPECT_EQ(Transaction().Level(), 1);
  Engine().ExecSQL("INSERT INTO t VALUES(1)");
  Transaction().CommitInternalTransaction();
  EXPECT_FALSE(Transaction().InternalTransaction());
  EXPECT_EQ(Transaction().Level(), 0);

  // A failed row: its transaction is rolled back.
  Transaction().StartInternalTransaction();
  Engine().ExecSQL("INSERT INTO t VALUES(2)");
  Transaction().RollbackInternalTransaction();
  EXPECT_EQ(Transaction().Level(), 0);
  EXPECT_EQ(Traced(),
            (Sent{"Begin;", "INSERT INTO t VALUES(1)", "Commit;", "Begin;", "INSERT INTO t VALUES(2)", "Rollback;"}));

  // The application's transaction is open: rows join it, nothing is sent.
  Transaction().Start();
  Traced().clear();
  Transaction().StartInternalTransaction();
  EXPECT_FALSE(Transaction().InternalTransaction());
  Transaction().CommitInternalTransaction();
  Transaction().RollbackInternalTransaction();
  EXPECT_TRUE(Traced().empty());
  EXPECT_EQ(Transaction().Level(), 1);
  Transaction().Commit();
  EXPECT_EQ(Query("SELECT x FROM t"), Sent{"1"});
}

TEST_F(TransactionTest, ARollbackOfWhatSqliteEndedItselfOnlyCountsDown) {
  EXPECT_FALSE(Transaction().Active());
  Transaction().Start();
  EXPECT_TRUE(Transaction().Active());
  EXPECT_FALSE(Engine().GetAutoCommit());
  Engine().ExecSQL("ROLLBACK;");  // as SQLite does by itself after a full disk
  EXPECT_TRUE(Engine().GetAutoCommit());
  Traced().clear();
  Transaction().Rollback();
  EXPECT_EQ(Transaction().Level(), 0);
  EXPECT_TRUE(Traced().empty());
  // With nothing counted it is sent, and refused, as before.
  EXPECT_EQ(RaisedBy([&] { Transaction().Rollback(); }), "Db: 1: cannot rollback - no transaction is active");
  Engine().CloseDatabase();
  EXPECT_TRUE(Engine().GetAutoCommit());  // no connection: nothing is held
}

TEST_F(TransactionTest, CommitAllSendsOneCommitPerCountedLevel) {
  Transaction().CommitAll();
  Transaction().RollbackAll();
  EXPECT_TRUE(Traced().empty());
  Transaction().Start();
  Transaction().RollbackAll();
  EXPECT_EQ(Traced(), (Sent{"Begin;", "Rollback;"}));
  EXPECT_EQ(Transaction().Level(), 0);
}

TEST_F(TransactionTest, CloseDatabaseCommitsAnOpenLevel) {
  Transaction().Start();
  Engine().ExecSQL("INSERT INTO t VALUES('kept')");
  Engine().CloseDatabase();
  EXPECT_EQ(Traced(), (Sent{"Begin;", "INSERT INTO t VALUES('kept')", "Commit;"}));
  EXPECT_EQ(Transaction().Level(), 0);
  EXPECT_EQ(Engine().ConnectionHandle(), nullptr);

  Open();
  EXPECT_EQ(Query("SELECT x FROM t"), Sent{"kept"});
  Engine().CloseDatabase();
}

TEST_F(TransactionTest, DestroyingADatabaseClosesWhatItsCloseLeftOpen) {
  {
    TLumbraDatabase other;
    other.GetEngine().OpenDatabase(dir.File("other.lb3"), "");
    EXPECT_EQ(LibraryLoadCount, 2);
    // A level SQLite no longer knows of: the commit before the close is refused.
    other.GetEngine().Transaction().Start();
    other.GetEngine().ExecSQL("ROLLBACK;");
    EXPECT_THROW(other.GetEngine().CloseDatabase(), platform::EDatabaseError);
    EXPECT_NE(other.GetEngine().ConnectionHandle(), nullptr);
    EXPECT_EQ(LibraryLoadCount, 2);
  }
  // Destroying it still closed the connection (the sanitizer run would show
  // a leaked one).
  EXPECT_EQ(LibraryLoadCount, 1);
}
