// The engine: loading and unloading the library with the process-wide count,
// opening and closing, running SQL texts and statements, result checking at
// the caller's level, busy retries, SQL functions and the chrono.
#include "EngineFixture.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"

using namespace lumbra;
using lumbra::test::EngineTest;
using lumbra::test::RaisedBy;

TEST_F(EngineTest, OpensRunsClosesAndUnloadsWhenTheCountReachesZero) {
  Open();
  EXPECT_NE(Engine().ConnectionHandle(), nullptr);
  EXPECT_TRUE(Engine().LibraryLoaded());
  EXPECT_EQ(Engine().LibraryFile(), "libsqlite3.so.0");
  EXPECT_EQ(LibraryLoadCount, 1);

  EXPECT_EQ(Engine().ExecSQL("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t(v) VALUES('a');"), 0);
  Engine().ExecQuery("INSERT INTO t(id, v) VALUES(41, 'b')", 3);
  EXPECT_EQ(Engine().GetChangesCount(), 1);
  EXPECT_EQ(Engine().GetLastInsertRowId(), 41);
  EXPECT_EQ(Engine().GetTotalChangesCount(), 2);

  Engine().CloseDatabase();
  EXPECT_EQ(Engine().ConnectionHandle(), nullptr);
  EXPECT_EQ(LibraryLoadCount, 0);
  EXPECT_FALSE(Engine().LibraryLoaded());
  EXPECT_FALSE(Engine().LibraryHandle().Loaded());
  EXPECT_EQ(Engine().GetChangesCount(), 0);

  // Reopening loads and binds the library again.
  Open();
  EXPECT_TRUE(Engine().LibraryHandle().Loaded());
  EXPECT_EQ(LibraryLoadCount, 1);
  EXPECT_EQ(Query("SELECT v FROM t ORDER BY id"), (std::vector<std::string>{"a", "b"}));
  Engine().CloseDatabase();
  EXPECT_EQ(Errors().ErrorCount(), 0);
}

TEST_F(EngineTest, TwoEnginesShareTheLoadCount) {
  TLumbraDatabase other;
  Open();
  other.GetEngine().OpenDatabase(dir.File("other.lb3"), "");
  EXPECT_EQ(LibraryLoadCount, 2);

  Engine().CloseDatabase();  // the other connection still needs the library
  EXPECT_EQ(LibraryLoadCount, 1);
  EXPECT_TRUE(Engine().LibraryLoaded());
  EXPECT_TRUE(Engine().LibraryHandle().Loaded());
  EXPECT_EQ(other.GetEngine().ExecSQL("CREATE TABLE t(x)"), 0);

  other.GetEngine().CloseDatabase();
  EXPECT_EQ(LibraryLoadCount, 0);
  EXPECT_FALSE(other.GetEngine().LibraryHandle().Loaded());

  Engine().CloseDatabase();  // nothing open; the count is 0 now, so it lets go too
  EXPECT_FALSE(Engine().LibraryHandle().Loaded());
}

TEST_F(EngineTest, AReopenWhileAnotherConnectionHoldsTheLibraryIsCountedToo) {
  TLumbraDatabase other;
  Open();
  other.GetEngine().OpenDatabase(dir.File("other.lb3"), "");
  Engine().CloseDatabase();  // the library stays: the other connection holds it
  Open();                    // bound already, and counted again
  EXPECT_EQ(LibraryLoadCount, 2);
  EXPECT_TRUE(Engine().LibraryLoaded());

  Engine().CloseDatabase();
  EXPECT_EQ(LibraryLoadCount, 1);
  EXPECT_EQ(other.GetEngine().ExecSQL("CREATE TABLE t(x)"), 0);
  other.GetEngine().CloseDatabase();
  EXPECT_EQ(LibraryLoadCount, 0);  // never below: the last close unloads
  EXPECT_FALSE(other.GetEngine().LibraryHandle().Loaded());
  Engine().CloseDatabase();
  EXPECT_FALSE(Engine().LibraryHandle().Loaded());
}

TEST_F(EngineTest, MissingLibraryFileIsReported) {
  const std::string library = dir.File("libsqlite_none.so");
  EXPECT_EQ(RaisedBy([&] { Engine().OpenDatabase(File(), library); }),
            "file " + library + " not found in path");  // no component: no name in front
  EXPECT_EQ(Errors().LastErrorCode(), -1);
  EXPECT_EQ(Errors().ErrorStringList()[1], "    Message : file " + library + " not found in path");
  EXPECT_EQ(LibraryLoadCount, 0);
  EXPECT_EQ(Engine().ConnectionHandle(), nullptr);
  EXPECT_FALSE(Engine().LibraryHandle().Loaded());
}

TEST_F(EngineTest, LibraryWithoutAnEntryPointPassesTheBindingErrorOn) {
  try {
    Engine().OpenDatabase(File(), LUMBRA_SQLITE_STANDIN);
    FAIL() << "opened through a library without sqlite3_collation_needed";
  } catch (const platform::EDatabaseError&) {
    FAIL() << "a missing entry point is a general error";
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(),
                 "The function sqlite3_collation_needed was not found in the current installed Sqlite library");
  }
  EXPECT_EQ(Errors().ErrorCount(), 0);  // recorded nowhere
  EXPECT_EQ(Errors().LastErrorMsg(), "No Error");
  EXPECT_EQ(Engine().ConnectionHandle(), nullptr);
  EXPECT_EQ(LibraryLoadCount, 1);  // the failed binding stays counted
  LibraryLoadCount = 0;            // (so that the next tests start from 0)

  // The engine can still open through the real library afterwards.
  Open();
  EXPECT_EQ(Engine().ExecSQL("CREATE TABLE t(x)"), 0);
  Engine().CloseDatabase();
}

TEST_F(EngineTest, FileSqliteRefusesLeavesNothingOpen) {
  const std::string file = dir.File("no/such/folder/test.lb3");
  try {
    Engine().OpenDatabase(file, "");
    FAIL() << "opened a file in a folder that does not exist";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Db: 14: unable to open database file");
    EXPECT_EQ(e.SqliteCode, 14);
    EXPECT_EQ(e.SqliteMessage, "unable to open database file");
  }
  EXPECT_EQ(Errors().LastErrorCode(), 14);
  EXPECT_EQ(Errors().LastErrorMsg(), "14: unable to open database file");
  // The half-open connection was closed and the open undone.
  EXPECT_EQ(Engine().ConnectionHandle(), nullptr);
  EXPECT_EQ(LibraryLoadCount, 0);
  EXPECT_FALSE(Engine().LibraryLoaded());
  EXPECT_FALSE(Engine().LibraryHandle().Loaded());
}

TEST_F(EngineTest, FileThatIsNoDatabaseFailsAtTheFirstStatement) {
  test::WriteFile(File(), std::string(4096, 'x'));
  Open();
  EXPECT_EQ(RaisedBy([&] { Engine().ExecSQL("CREATE TABLE t(x)"); }), "Db: 26: file is not a database");
  sqlite3_stmt* stmt = nullptr;
  EXPECT_FALSE(Engine().PrepareStmt(stmt, "SELECT * FROM sqlite_master", 1));
  EXPECT_EQ(stmt, nullptr);
  EXPECT_EQ(Errors().ErrorCount(), 2);
  Engine().CloseDatabase();
  EXPECT_EQ(LibraryLoadCount, 0);
}

TEST_F(EngineTest, WithoutAConnectionNothingReachesSqlite) {
  const std::string notAvailable = "Db: Database engine is not available ";
  EXPECT_EQ(RaisedBy([&] { Engine().ExecSQL("CREATE TABLE t(x)"); }), notAvailable);
  EXPECT_EQ(RaisedBy([&] { Engine().ExecQuery("CREATE TABLE t(x)", 2); }), notAvailable);
  EXPECT_EQ(RaisedBy([&] { Engine().Transaction().Commit(); }), notAvailable);
  EXPECT_EQ(Engine().Transaction().Level(), 0);
  EXPECT_EQ(Errors().LastErrorCode(), SQLITE_MISUSE);

  sqlite3_stmt* stmt = nullptr;
  EXPECT_FALSE(Engine().PrepareStmt(stmt, "SELECT 1", 1));
  // With no connection a held handle is left as it is.
  auto* held = reinterpret_cast<sqlite3_stmt*>(&stmt);
  sqlite3_stmt* kept = held;
  EXPECT_TRUE(Engine().UnprepareStmt(kept));
  EXPECT_EQ(kept, held);
  EXPECT_EQ(Engine().GetLastInsertRowId(), 0);
  Engine().CloseDatabase();  // nothing to close
}

TEST_F(EngineTest, NonAsciiSqlReachesSqliteIntact) {
  const std::string table = "Caf\xC3\xA9_\xC3\x9Cml\xC3\xA4ut";                   // Café_Ümläut
  const std::string value = "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\x96";  // Zoë € 😀 U+0096
  Open();
  Engine().ExecSQL("CREATE TABLE \"" + table + "\"(v TEXT)");
  Engine().ExecSQL("INSERT INTO \"" + table + "\" VALUES('" + value + "-exec')");
  Engine().ExecQuery("INSERT INTO \"" + table + "\" VALUES('" + value + "-utf16')", 3);
  Engine().ExecQueryUTF8("INSERT INTO \"" + table + "\" VALUES('" + value + "-utf8')", 3);

  EXPECT_EQ(Query("SELECT name FROM sqlite_master"), std::vector<std::string>{table});
  EXPECT_EQ(Query("SELECT v FROM \"" + table + "\" ORDER BY rowid"),
            (std::vector<std::string>{value + "-exec", value + "-utf16", value + "-utf8"}));
  // A refusal quotes the name back in SQLite's text.
  EXPECT_EQ(RaisedBy([&] { Engine().ExecSQL("SELECT * FROM \"" + table + "x\""); }),
            "Db: 1: no such table: " + table + "x");
  Engine().CloseDatabase();
}

TEST_F(EngineTest, ExecQueryRunsEveryStatementAndReportsAtTheCallersLevel) {
  Open();
  Engine().ExecSQL("CREATE TABLE t(v)");

  // Level 1: each failure is recorded and the text goes on. A row is not a
  // success: the SELECT's stepping ends there, the next statement still runs.
  Engine().ExecQuery("INSERT INTO t VALUES('a'); SELECT v FROM t; INSERT INTO t VALUES('b');", 1);
  EXPECT_EQ(Errors().LastErrorCode(), 100);
  EXPECT_EQ(Errors().ErrorCount(), 1);
  // A statement SQLite refuses stops the text.
  Engine().ExecQuery("INSERT INTO t VALUES('c'); bogus; INSERT INTO t VALUES('d');", 1);
  EXPECT_EQ(Errors().LastErrorMsg(), "1: near \"bogus\": syntax error");
  EXPECT_EQ(Query("SELECT v FROM t ORDER BY rowid"), (std::vector<std::string>{"a", "b", "c"}));

  // Level 2 raises without recording, level 0 aborts silently.
  const int logged = Errors().ErrorCount();
  EXPECT_EQ(RaisedBy([&] { Engine().ExecQuery("INSERT INTO nowhere VALUES(1)", 2); }), "Db: 1: no such table: nowhere");
  EXPECT_THROW(Engine().ExecQuery("INSERT INTO nowhere VALUES(1)", 0), platform::EAbort);
  EXPECT_EQ(Errors().ErrorCount(), logged);

  // Blanks and comments only: nothing to run.
  Engine().ExecQuery("  -- nothing\n", 3);
  Engine().ExecQueryUTF8("", 3);
  Engine().CloseDatabase();
}

TEST_F(EngineTest, ExecQueryFinalizesAStatementWhoseStepRaised) {
  Open();
  Engine().ExecSQL("CREATE TABLE u(id INTEGER PRIMARY KEY); INSERT INTO u VALUES(1);");
  EXPECT_EQ(RaisedBy([&] { Engine().ExecQuery("INSERT INTO u VALUES(1)", 3); }),
            "Db: 19: UNIQUE constraint failed: u.id");
  EXPECT_THROW(Engine().ExecQueryUTF8("INSERT INTO u VALUES(1)", 0), platform::EAbort);
  // An unfinalized statement would make the close fail ("unable to close").
  Engine().CloseDatabase();
  EXPECT_EQ(Engine().ConnectionHandle(), nullptr);
}

namespace {

std::uint32_t gTick = 0;
std::uint32_t FixedTick() { return gTick; }
std::uint32_t TenMsPerTick() { return gTick += 10; }

// Ends the lock of Locker's write transaction from SQLite's busy callback at
// the Release-th busy answer, so that a step is answered busy exactly that
// many times. The callback returns 0 each time: the engine itself retries.
struct LockRelease {
  TLumbraDatabase* Locker;
  int Release;
  int Calls = 0;
  bool Released = false;
};
int ReleaseAtBusyAnswer(void* Data, int) {
  auto* release = static_cast<LockRelease*>(Data);
  if (++release->Calls == release->Release) {
    release->Locker->GetEngine().ExecSQL("COMMIT;");
    release->Released = true;
  }
  return 0;
}

// Counts the busy answers recorded for a locked insert.
int BusyAnswers(TLumbraDatabaseError& Errors) {
  int n = 0;
  for (const std::string& line : Errors.ErrorStringList().Items())
    if (line == "    Message : 5: database is locked") ++n;
  return n;
}

}  // namespace

TEST_F(EngineTest, BusyStepIsRetriedWithinTheQueryTimeout) {
  Open();
  Engine().ExecSQL("CREATE TABLE t(x); CREATE TABLE u(x);");
  TLumbraDatabase locker;
  locker.GetEngine().OpenDatabase(File(), "");
  locker.GetEngine().ExecSQL("BEGIN IMMEDIATE;");

  // Through ExecSQL a lock is an error like any other.
  EXPECT_EQ(RaisedBy([&] { Engine().ExecSQL("INSERT INTO t VALUES(1)"); }), "Db: 5: database is locked");

  // QueryTimeOut 0: no retry. One busy step, then the finalize answers busy too.
  Errors().Clear();
  Engine().SetQueryTimeOut(0);
  Engine().ExecQuery("INSERT INTO t VALUES(1)", 1);
  EXPECT_EQ(BusyAnswers(Errors()), 2);

  // 30 ms, with a clock advancing 10 ms per reading: steps at +0, +10, +20
  // and +30 ms after the first busy answer, the last one ending the retries.
  Errors().Clear();
  gTick = 1000;
  platform::SetTickSource(&TenMsPerTick);
  Engine().SetQueryTimeOut(30);
  Engine().ExecQuery("INSERT INTO t VALUES(1)", 1);
  platform::SetTickSource(nullptr);
  EXPECT_EQ(BusyAnswers(Errors()), 4 + 1);

  // Within the timeout the step is retried until the lock goes: the third
  // busy answer releases it, long before 1000 ms on the same clock.
  Errors().Clear();
  LockRelease third{&locker, 3};
  lumbra::sqlite3_busy_handler(Engine().ConnectionHandle(), &ReleaseAtBusyAnswer, &third);
  gTick = 1000;
  platform::SetTickSource(&TenMsPerTick);
  Engine().SetQueryTimeOut(1000);
  Engine().ExecQuery("INSERT INTO u VALUES(3)", 1);
  platform::SetTickSource(nullptr);
  EXPECT_TRUE(third.Released);
  EXPECT_EQ(third.Calls, 3);
  EXPECT_EQ(BusyAnswers(Errors()), 3);
  EXPECT_EQ(Query("SELECT x FROM u"), std::vector<std::string>{"3"});
  locker.GetEngine().ExecSQL("BEGIN IMMEDIATE;");

  // Level 3 raises at the first busy answer, whatever the timeout.
  Engine().SetQueryTimeOut(-1);
  EXPECT_EQ(RaisedBy([&] { Engine().ExecQuery("INSERT INTO t VALUES(1)", 3); }), "Db: 5: database is locked");

  // A negative timeout retries until the lock goes, without reading the
  // clock: here it goes at the fifth busy answer.
  db.Options().SetLogErrors(false);  // every busy answer would be logged
  LockRelease fifth{&locker, 5};
  lumbra::sqlite3_busy_handler(Engine().ConnectionHandle(), &ReleaseAtBusyAnswer, &fifth);
  Engine().ExecQuery("INSERT INTO t VALUES(2)", 1);
  EXPECT_TRUE(fifth.Released);
  EXPECT_EQ(fifth.Calls, 5);
  EXPECT_EQ(Errors().LastErrorCode(), 5);
  EXPECT_EQ(Query("SELECT x FROM t"), std::vector<std::string>{"2"});
  locker.GetEngine().CloseDatabase();
  Engine().CloseDatabase();
}

TEST_F(EngineTest, PrepareStmtReleasesWhatTheVariableHeld) {
  Open();
  sqlite3_stmt* stmt = nullptr;
  EXPECT_TRUE(Engine().UnprepareStmt(stmt));  // null: nothing to do
  ASSERT_TRUE(Engine().PrepareStmt(stmt, "SELECT 1", 3));
  ASSERT_TRUE(Engine().PrepareStmt(stmt, "SELECT 2; SELECT 3", 3));  // only the first statement
  EXPECT_NE(stmt, nullptr);
  ASSERT_EQ(lumbra::sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(lumbra::sqlite3_column_int(stmt, 0), 2);
  EXPECT_TRUE(Engine().UnprepareStmt(stmt));
  EXPECT_EQ(stmt, nullptr);

  EXPECT_FALSE(Engine().PrepareStmt(stmt, "SELEC 1", 1));
  EXPECT_EQ(stmt, nullptr);
  EXPECT_EQ(Errors().LastErrorMsg(), "1: near \"SELEC\": syntax error");
  // Both statements were finalized: the connection closes.
  Engine().CloseDatabase();
  EXPECT_EQ(Engine().ConnectionHandle(), nullptr);
}

namespace {

void Twice(sqlite3_context* context, int, PPSqliteValue args) {
  lumbra::sqlite3_result_int(context, 2 * lumbra::sqlite3_value_int(args[0]));
}

}  // namespace

TEST_F(EngineTest, CreateFunctionRegistersAndRemoves) {
  Open();
  EXPECT_TRUE(Engine().CreateFunction("twice", 1, SQLITE_UTF8, nullptr, &Twice, nullptr, nullptr));
  EXPECT_EQ(Query("SELECT twice(21)"), std::vector<std::string>{"42"});
  EXPECT_TRUE(Engine().CreateFunction("twice", 1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(RaisedBy([&] { Engine().ExecSQL("SELECT twice(21)"); }), "Db: 1: no such function: twice");
  // A function with a body and a final step at once is refused by SQLite
  // (misuse; the connection's error text is then whatever came last).
  try {
    Engine().CreateFunction("bad", 1, SQLITE_UTF8, nullptr, &Twice, &Twice, [](sqlite3_context*) {});
    FAIL() << "a function with a body and a final step was accepted";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_EQ(e.SqliteCode, SQLITE_MISUSE);
  }
  Engine().CloseDatabase();
}

namespace {

int released = 0;
void Release(void* UserData) {
  delete static_cast<int*>(UserData);
  ++released;
}

}  // namespace

// User data handed over with a destructor belongs to the registration: it
// goes when the registration fails, is replaced or the connection closes.
// The engine keeps the argument counts each name is registered for.
TEST_F(EngineTest, CreateFunctionHandsUserDataOver) {
  released = 0;
  EXPECT_THROW(Engine().CreateFunction("f", 1, SQLITE_UTF8, new int(1), &Twice, nullptr, nullptr, &Release),
               platform::EDatabaseError);  // no connection
  EXPECT_EQ(released, 1);

  Open();
  EXPECT_THROW(Engine().CreateFunction("f", 1, SQLITE_UTF8, new int(2), &Twice, &Twice, nullptr, &Release),
               platform::EDatabaseError);  // refused by SQLite
  EXPECT_EQ(released, 2);
  EXPECT_TRUE(Engine().FunctionArgCounts("f").empty());

  EXPECT_TRUE(Engine().CreateFunction("f", 1, SQLITE_UTF8, new int(3), &Twice, nullptr, nullptr, &Release));
  EXPECT_TRUE(Engine().CreateFunction("F", 2, SQLITE_UTF8, new int(4), &Twice, nullptr, nullptr, &Release));
  EXPECT_TRUE(Engine().CreateFunction("f", 1, SQLITE_UTF8, new int(5), &Twice, nullptr, nullptr, &Release));
  EXPECT_EQ(released, 3);  // the first registration for one argument was replaced
  EXPECT_EQ(Engine().FunctionArgCounts("F"), (std::vector<int>{1, 2}));
  EXPECT_TRUE(Engine().CreateFunction("f", 2, SQLITE_ANY, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(released, 4);
  EXPECT_EQ(Engine().FunctionArgCounts("f"), std::vector<int>{1});
  Engine().CloseDatabase();
  EXPECT_EQ(released, 5);
  EXPECT_TRUE(Engine().FunctionArgCounts("f").empty());
}

namespace {

std::vector<std::string> hooked;
void Hooked(void* UserData, sqlite3*, int Op, const char*, const char* Table, long long, long long NewRowId) {
  hooked.push_back(*static_cast<std::string*>(UserData) + ":" + std::to_string(Op) + ":" + Table + ":" +
                   std::to_string(NewRowId));
}

}  // namespace

// The application's pre-update hook belongs to the open connection: set on
// it, known to the engine, forgotten when the connection closes.
TEST_F(EngineTest, PreUpdateHookIsKeptForTheOpenConnection) {
  std::string tag = "app";
  hooked.clear();
  EXPECT_FALSE(Engine().SetPreUpdateHook(&Hooked, &tag));  // no connection
  EXPECT_EQ(Engine().PreUpdateHook(), nullptr);
  Open();
  ASSERT_TRUE(Engine().SetPreUpdateHook(&Hooked, &tag));
  EXPECT_EQ(Engine().PreUpdateHook(), &Hooked);
  EXPECT_EQ(Engine().PreUpdateHookData(), &tag);
  Engine().ExecSQL("CREATE TABLE t(v); INSERT INTO t VALUES (1);");
  EXPECT_EQ(hooked, std::vector<std::string>{"app:18:t:1"});
  ASSERT_TRUE(Engine().SetPreUpdateHook(nullptr, &tag));
  EXPECT_EQ(Engine().PreUpdateHookData(), nullptr);
  Engine().ExecSQL("INSERT INTO t VALUES (2);");
  EXPECT_EQ(hooked.size(), 1u);
  ASSERT_TRUE(Engine().SetPreUpdateHook(&Hooked, &tag));
  Engine().CloseDatabase();
  EXPECT_EQ(Engine().PreUpdateHook(), nullptr);
  Open();
  Engine().ExecSQL("INSERT INTO t VALUES (3);");
  EXPECT_EQ(hooked.size(), 1u);  // a new connection starts without it
  Engine().CloseDatabase();
}

TEST(LumbraEngineChrono, StopChronoGivesSecondsOverTheTickCount) {
  struct Case {
    std::uint32_t start, stop;
    double seconds;
  } cases[] = {{1000, 2500, 1.5}, {0, 0, 0}, {0xFFFFFE0Cu, 1000, 1.5}, {5, 4, -0.001}};
  TLumbraDatabase db;
  platform::SetTickSource(&FixedTick);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    gTick = c.start;
    db.GetEngine().StartChrono();
    gTick = c.stop;
    db.GetEngine().StopChrono();
    EXPECT_DOUBLE_EQ(db.GetEngine().ElapsedTime(), c.seconds);
    EXPECT_EQ(db.GetEngine().StartTime(), static_cast<std::int32_t>(c.start));
    EXPECT_EQ(db.GetEngine().StopTime(), static_cast<std::int32_t>(c.stop));
  }
  platform::SetTickSource(nullptr);
}
