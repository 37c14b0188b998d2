// The database's operations on files: attaching and detaching (aliases,
// quotes in names, refusals and the schema reread), creating a new file
// (settings read back by SQLite), deleting, compacting and checking a file,
// and SQL functions registered on the connection.
#include <fstream>
#include <iterator>
#include <memory>
#include <type_traits>

#include "DatabaseFixture.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/schema/LumbraDatabasesAttached.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"
#include "platform/Files.h"

using namespace lumbra;
using lumbra::test::DatabaseTest;
using lumbra::test::Lines;
using lumbra::test::RaisedBy;
using lumbra::test::SqliteFile;
using lumbra::test::SqlRow;

namespace {

// Reads the whole file as raw bytes. The creation test compares two such reads to show that a
// refused CreateDatabase left an existing file byte for byte unchanged.
std::string FileBytes(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The statements traced that start with Prefix.
Lines TracedStarting(const std::string& Prefix) {
  // rfind(Prefix, 0) == 0 only matches at position 0, so this is a prefix test. The statements
  // keep the order in which they were traced.
  Lines out;
  for (const std::string& s : test::Traced())
    if (s.rfind(Prefix, 0) == 0) out.push_back(s);
  return out;
}

// The fixture reads attached databases from two sides: what SQLite lists for db's connection and
// what db's own list holds. Tests expect both to match, so the two sets of bookkeeping must agree
// after every attach, detach or refusal.
class DatabaseFilesTest : public DatabaseTest {
 protected:
  // (alias, file) of every database SQLite has attached to db's connection.
  std::vector<SqlRow> AttachedBySqlite() {
    std::vector<SqlRow> out;
    for (SqlRow& row : test::QueryRows(db.GetEngine(), "PRAGMA database_list"))
      if (row[1] != "main" && row[1] != "temp") out.push_back({row[1], row[2]});
    return out;
  }
  std::vector<SqlRow> AttachedByDb() {
    std::vector<SqlRow> out;
    // Builds the same (alias, file) pairs from db.Databases() in index order, so the result
    // compares directly with AttachedBySqlite.
    for (int i = 0; i < db.Databases().Count(); ++i)
      out.push_back({db.Databases().Items(i)->AliasName(), db.Databases().Items(i)->Database()});
    return out;
  }
};

}  // namespace

// ---- Attaching and detaching ----

TEST_F(DatabaseFilesTest, AttachDerivesTheAliasThenDetachRemovesIt) {
  Connect("main.lb3");
  const std::string sales = MakeDatabase("Sales 2010.lb3", "CREATE TABLE s(v); INSERT INTO s VALUES (7);");
  // Tracing starts after MakeDatabase has made its file on its own connection, so only db's
  // statements from the attach onward are recorded.
  test::StartTrace(db.GetEngine().ConnectionHandle());
  // An empty alias makes the alias come from the file name. For "Sales 2010.lb3" the space is
  // dropped and the name is cut at its first point, giving "Sales2010".
  EXPECT_TRUE(db.AttachDatabase(sales, ""));
  // The file path goes in single quotes and the alias in double quotes.
  EXPECT_EQ(TracedStarting("ATTACH"), Lines{"ATTACH DATABASE '" + sales + "' AS \"Sales2010\";"});
  EXPECT_EQ(AttachedByDb(), (std::vector<SqlRow>{{"Sales2010", sales}}));
  EXPECT_EQ(AttachedBySqlite(), (std::vector<SqlRow>{{"Sales2010", sales}}));
  // ASSERT rather than EXPECT, so the query below never runs against a table the reread schema
  // lacks.
  ASSERT_NE(db.TableDefs().FindTable("Sales2010.s"), nullptr);  // the schema was reread
  EXPECT_EQ(Query("SELECT v FROM Sales2010.s"), Lines{"7"});

  // The generation taken before the detach must grow afterwards, which shows the table definitions
  // were reread.
  const int generation = db.TableDefs().Generation();
  test::ClearTrace();
  // The detach finds the alias regardless of case, but the DETACH statement uses the spelling
  // stored at attach time.
  EXPECT_TRUE(db.DetachDatabase("SALES2010"));  // the alias without regard to case
  EXPECT_EQ(TracedStarting("DETACH"), Lines{"DETACH DATABASE \"Sales2010\";"});
  EXPECT_TRUE(AttachedByDb().empty());
  EXPECT_TRUE(AttachedBySqlite().empty());
  EXPECT_EQ(db.TableDefs().FindTable("Sales2010.s"), nullptr);
  EXPECT_GT(db.TableDefs().Generation(), generation);
}

// Worked cases: in "/data/v1.2/Sales 2010.lb3" the folder part is ignored, so its point does not
// cut. "archive.2010.lb3" is cut at the first point, giving "archive". "noext" has no point and
// gives "". " .lb3" is empty once the space is removed. Quotes are kept as they are.
TEST(AttachAlias, TheFilePartWithoutSpacesCutAtItsFirstPoint) {
  const struct {
    const char* file;
    const char* alias;
  } cases[] = {
      {"Sales 2010.lb3", "Sales2010"},
      {"/data/v1.2/Sales 2010.lb3", "Sales2010"},
      {"archive.2010.lb3", "archive"},
      {"/data/v1.2/noext", ""},
      {" .lb3", ""},
      {"it's \"q\".lb3", "it's\"q\""},
  };
  for (const auto& c : cases) EXPECT_EQ(AttachAliasFromFileName(c.file), c.alias) << c.file;
}

TEST_F(DatabaseFilesTest, AFileWithoutAPointAttachesAsSQLiteAnswers) {
  // No point in either name, so both files get the same database type and the attach is not
  // refused for a type mismatch.
  Connect("main");  // no point: the same database type as the file below
  const std::string plain = MakeDatabase("Sales2010", "CREATE TABLE s(v);");
  // What SQLite itself answers to the empty alias the name gives.
  bool sqliteAccepts = true;
  {
    // A separate plain connection asks SQLite whether it takes the empty alias "Sales2010" derives
    // to. Its answer decides which branch below is expected.
    SqliteFile other(dir.File("other"));
    try {
      other.Exec("ATTACH DATABASE '" + plain + "' AS \"\";");
    } catch (const platform::EDatabaseError&) {
      sqliteAccepts = false;
    }
  }
  if (sqliteAccepts) {
    EXPECT_TRUE(db.AttachDatabase(plain, ""));
    EXPECT_EQ(AttachedByDb(), (std::vector<SqlRow>{{"", plain}}));
    EXPECT_EQ(AttachedBySqlite(), (std::vector<SqlRow>{{"", plain}}));
    EXPECT_TRUE(db.DetachDatabase(""));
  } else {
    // When SQLite refuses, its error reaches the caller as EDatabaseError.
    EXPECT_THROW(db.AttachDatabase(plain, ""), platform::EDatabaseError);
  }
  // Both branches must end with nothing attached on either side.
  EXPECT_TRUE(AttachedByDb().empty());
  EXPECT_TRUE(AttachedBySqlite().empty());
}

TEST_F(DatabaseFilesTest, RefusalsLeaveDatabasesUnchanged) {
  Connect("main.lb3");
  const std::string kexi = MakeDatabase("other.kexi");
  const std::string other = MakeDatabase("other.lb3");
  // Tracing starts after both files are made, so an empty trace at the kexi refusal shows that the
  // type check ran before any statement was sent.
  test::StartTrace(db.GetEngine().ConnectionHandle());

  // Another database type: refused before anything is sent.
  EXPECT_EQ(RaisedBy([&] { db.AttachDatabase(kexi, "k"); }),
            "TLumbraDatabase.AttachDatabase : Database type mismatch. : " + kexi + ".");
  EXPECT_TRUE(test::Traced().empty());
  EXPECT_TRUE(AttachedByDb().empty());

  // SQLite refuses the alias: raised, nothing listed, the schema reread.
  int generation = db.TableDefs().Generation();
  // "main" is already the connection's own schema, so SQLite's ATTACH fails. Its message is passed
  // on, db's list gains no entry, and the schema is still reread.
  EXPECT_NE(RaisedBy([&] { db.AttachDatabase(other, "main"); }).find("database main is already in use"),
            std::string::npos);
  EXPECT_TRUE(AttachedByDb().empty());
  EXPECT_TRUE(AttachedBySqlite().empty());
  EXPECT_GT(db.TableDefs().Generation(), generation);

  // An unknown alias: 65190 before any statement, the schema reread all the same.
  generation = db.TableDefs().Generation();
  test::ClearTrace();
  // "nope" is not in the list, so DatabaseByName raises before any DETACH is sent. The trace still
  // shows the sqlite_master read of the schema reread.
  EXPECT_EQ(RaisedBy([&] { db.DetachDatabase("nope"); }),
            "Db: TLumbraDatabasesAttached.DatabaseByName : Database nope not found.");
  EXPECT_TRUE(TracedStarting("DETACH").empty());
  EXPECT_FALSE(TracedStarting("SELECT * FROM sqlite_master").empty());
  EXPECT_GT(db.TableDefs().Generation(), generation);
}

TEST_F(DatabaseFilesTest, DetachRemovesTheEntryAlsoWhenSQLiteRefuses) {
  Connect("main.lb3");
  const std::string other = MakeDatabase("other.lb3", "CREATE TABLE s(v);");
  ASSERT_TRUE(db.AttachDatabase(other, "o"));
  // A statement still running on the attached file makes SQLite refuse.
  sqlite3_stmt* stmt = nullptr;
  // One step without a reset leaves the statement running on o's schema, so SQLite refuses the
  // DETACH as locked.
  ASSERT_TRUE(db.GetEngine().PrepareStmt(stmt, "SELECT * FROM o.sqlite_master", kRaise));
  lumbra::sqlite3_step(stmt);
  EXPECT_NE(RaisedBy([&] { db.DetachDatabase("o"); }).find("database o is locked"), std::string::npos);
  // db's list drops the entry even though SQLite refused.
  EXPECT_TRUE(AttachedByDb().empty());
  db.GetEngine().UnprepareStmt(stmt);
  // Once the statement is finalized, SQLite still lists the attachment, and it stays until the
  // connection closes.
  EXPECT_EQ(AttachedBySqlite().size(), 1u);  // SQLite still holds it: it goes with the connection
  // So the file is still in use.
  EXPECT_EQ(RaisedBy([&] { db.DeleteDatabase(other); }),
            "TLumbraDatabase.DeleteDatabase : Unable to delete the file " + other + " .");
  EXPECT_TRUE(platform::FileExists(other));
}

TEST_F(DatabaseFilesTest, NamesHoldingQuotesAttachAndDetach) {
  Connect("main.lb3");
  // Each case puts quotes, or text that reads like SQL, into a file name or an alias. The attach,
  // query and detach must all treat it as a plain name.
  const struct {
    const char* file;
    const char* alias;
    const char* expectedAlias;
  } cases[] = {
      {"it's \"q\".lb3", "", "it's\"q\""},
      {"plain.lb3", "a\"b'c", "a\"b'c"},
      {"x'; DROP TABLE t; --.lb3", "y\"; DROP TABLE t; --", "y\"; DROP TABLE t; --"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = MakeDatabase(c.file, "CREATE TABLE s(v); INSERT INTO s VALUES ('here');");
    ASSERT_TRUE(db.AttachDatabase(file, c.alias));
    EXPECT_EQ(AttachedBySqlite(), (std::vector<SqlRow>{{c.expectedAlias, file}}));
    EXPECT_EQ(AttachedByDb(), (std::vector<SqlRow>{{c.expectedAlias, file}}));
    ASSERT_NE(db.TableDefs().FindTable(std::string(c.expectedAlias) + ".s"), nullptr);
    // QuoteIdentifier quotes the alias for the query text, since the alias may itself hold double
    // quotes.
    EXPECT_EQ(Query("SELECT v FROM " + QuoteIdentifier(c.expectedAlias) + ".s"), Lines{"here"});
    ASSERT_TRUE(db.DetachDatabase(c.expectedAlias));
    EXPECT_TRUE(AttachedBySqlite().empty());
    // t still exists, with no rows, so no text inside a name ran as a statement.
    EXPECT_EQ(Query("SELECT count(*) FROM t"), Lines{"0"});  // the main table is still there
  }
}

TEST_F(DatabaseFilesTest, CloseDetachesEveryAttachedDatabase) {
  Connect("main.lb3");
  ASSERT_TRUE(db.AttachDatabase(MakeDatabase("a.lb3"), ""));
  ASSERT_TRUE(db.AttachDatabase(MakeDatabase("b.lb3"), ""));
  test::StartTrace(db.GetEngine().ConnectionHandle());
  db.Close();
  // The aliases "a" and "b" come from the file names. Close detaches them in the reverse order of
  // attaching.
  EXPECT_EQ(TracedStarting("DETACH"), (Lines{"DETACH DATABASE \"b\";", "DETACH DATABASE \"a\";"}));
  EXPECT_EQ(db.Databases().Count(), 0);
}

// ---- Creating, deleting, compacting, checking ----

TEST_F(DatabaseFilesTest, CreateDatabaseWritesTheSettingsAskedFor) {
  // Worked cases: a page size of 3000 is written as 4096, 100 as 512, 513 as 1024 and 40000 as
  // 512, while 32768 is kept. UTF16 is written through GetEncodingAsString, and SQLite reports it
  // as UTF-16le. The auto-vacuum mode is written as its number, 0 to 2.
  const struct {
    TLumbraPageSize pageSize;
    const char* pageSizeRead;
    TLumbraEncoding encoding;
    const char* encodingRead;
    TLumbraAutoVacuumType autoVacuum;
    const char* autoVacuumRead;
  } cases[] = {
      {3000, "4096", UTF8, "UTF-8", avNone, "0"},
      {100, "512", UTF16le, "UTF-16le", avFull, "1"},
      {512, "512", UTF16be, "UTF-16be", avIncremental, "2"},
      {513, "1024", UTF16, "UTF-16le", avNone, "0"},
      {32768, "32768", UTF8, "UTF-8", avNone, "0"},
      {40000, "512", UTF8, "UTF-8", avNone, "0"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pageSize);
    const std::string file = dir.File("new" + std::to_string(n++) + ".lb3");
    {
      // The creation runs on a connection of its own, so only statements of connections opened
      // inside this scope are traced.
      test::TraceNewConnections trace;
      EXPECT_TRUE(db.CreateDatabase(file, dbtLumbra, c.encoding, c.pageSize, c.autoVacuum));
      EXPECT_EQ(test::Traced(), (Lines{std::string("PRAGMA encoding = '") +
                                           TLumbraDatabaseOptions::GetEncodingAsString(c.encoding) + "'",
                                       std::string("PRAGMA page_size = ") + c.pageSizeRead,
                                       "PRAGMA Auto_Vacuum = " + std::to_string(static_cast<int>(c.autoVacuum)),
                                       "CREATE TABLE Dummy_Table (TextField Text);", "DROP TABLE Dummy_Table;"}));
    }
    SqliteFile made(file);
    EXPECT_EQ(made.Value("PRAGMA page_size"), c.pageSizeRead);
    EXPECT_EQ(made.Value("PRAGMA encoding"), c.encodingRead);
    EXPECT_EQ(made.Value("PRAGMA auto_vacuum"), c.autoVacuumRead);
    EXPECT_EQ(made.Value("SELECT count(*) FROM sqlite_master"), "0");
  }
  // This database was not touched.
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(db.Database(), "");
  EXPECT_EQ(LibraryLoadCount, 0);
}

TEST_F(DatabaseFilesTest, CreateDatabaseLeavesAnExistingFileAlone) {
  const std::string file = MakeDatabase("exists.lb3", "CREATE TABLE keep(v); INSERT INTO keep VALUES (1);");
  const std::string before = FileBytes(file);
  // The file already exists, so the call returns false, and the other settings asked for play no
  // part.
  EXPECT_FALSE(db.CreateDatabase(file, dbtKexi, UTF16, 1024, avFull));
  EXPECT_EQ(FileBytes(file), before);
  EXPECT_FALSE(db.CreateDatabase(dir.Path(), dbtLumbra, UTF8, 1024, avNone));  // a folder
  EXPECT_FALSE(db.CreateDatabase("", dbtLumbra, UTF8, 1024, avNone));
  // A folder that does not exist: SQLite's refusal is raised, nothing is left open.
  EXPECT_THROW(db.CreateDatabase(dir.File("no/such.lb3"), dbtLumbra, UTF8, 1024, avNone), platform::EDatabaseError);
  EXPECT_EQ(LibraryLoadCount, 0);
}

TEST_F(DatabaseFilesTest, DeleteDatabaseRefusesTheFilesInUse) {
  Connect("main.lb3");
  const std::string attached = MakeDatabase("attached.lb3");
  const std::string loose = MakeDatabase("loose.lb3");
  ASSERT_TRUE(db.AttachDatabase(attached, ""));

  // A missing file returns false rather than raising.
  EXPECT_FALSE(db.DeleteDatabase(dir.File("missing.lb3")));
  EXPECT_TRUE(db.DeleteDatabase(loose));
  EXPECT_FALSE(platform::FileExists(loose));

  // The connected file, under its own name or another spelling, and the
  // attached one: refused, and the files stay in use.
  for (const std::string& name : {db.Database(), dir.Path() + "/./main.lb3", attached}) {
    EXPECT_EQ(RaisedBy([&] { db.DeleteDatabase(name); }),
              "TLumbraDatabase.DeleteDatabase : Unable to delete the file " + name + " .");
    EXPECT_TRUE(platform::FileExists(name));
  }
  // Both connections still take writes after the refusals. The values read back after Close show
  // the files were neither removed nor replaced.
  db.GetEngine().ExecSQL("INSERT INTO t VALUES (1); INSERT INTO attached.t VALUES (2);");
  db.Close();
  EXPECT_EQ(SqliteFile(dir.File("main.lb3")).Value("SELECT a FROM t"), "1");
  EXPECT_EQ(SqliteFile(attached).Value("SELECT a FROM t"), "2");
  // Once closed, the file may go.
  EXPECT_TRUE(db.DeleteDatabase(dir.File("main.lb3")));
}

TEST_F(DatabaseFilesTest, CompactReturnsTheBytesFreed) {
  // The return type is fixed at compile time to std::int64_t.
  static_assert(std::is_same_v<decltype(db.Compact()), std::int64_t>);
  EXPECT_THROW(db.Compact(), platform::EDatabaseError);  // not connected
  Connect("compact.lb3");
  // A fresh file has no free pages, so nothing is freed.
  EXPECT_EQ(db.Compact(), 0);  // no free pages
  // Two thousand 300-byte blobs are inserted and then all deleted. Their pages stay in the file as
  // free pages for Compact to give back.
  db.GetEngine().ExecSQL(
      "CREATE TABLE big(v);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
      " INSERT INTO big SELECT randomblob(300) FROM n;"
      "DELETE FROM big;");
  const std::int64_t before = platform::FileSize(db.Database());
  ASSERT_GT(std::stoll(Query("PRAGMA freelist_count")[0]), 0);
  const std::int64_t freed = db.Compact();
  EXPECT_GT(freed, 0);
  // The returned count equals the drop in file size measured around the call.
  EXPECT_EQ(freed, before - platform::FileSize(db.Database()));
  EXPECT_EQ(Query("PRAGMA freelist_count"), Lines{"0"});

  // With a write-ahead log too (the rebuilt file is written at the checkpoint).
  db.GetEngine().ExecSQL(
      "PRAGMA journal_mode = WAL;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
      " INSERT INTO big SELECT randomblob(300) FROM n;"
      "DELETE FROM big;"
      "PRAGMA wal_checkpoint(TRUNCATE);");
  const std::int64_t walBefore = platform::FileSize(db.Database());
  const std::int64_t walFreed = db.Compact();
  EXPECT_GT(walFreed, 0);
  EXPECT_EQ(walFreed, walBefore - platform::FileSize(db.Database()));
}

TEST_F(DatabaseFilesTest, CheckIntegrityListsSQLitesLines) {
  platform::StringList lines;
  lines.Add("untouched");
  // When not connected the list is left as it was, not cleared.
  db.CheckIntegrity(lines, 10);  // not connected: nothing happens
  EXPECT_EQ(lines.Items(), Lines{"untouched"});

  Connect("sound.lb3");
  // The list is replaced, not appended to: "untouched" is gone.
  db.CheckIntegrity(lines, 10);
  EXPECT_EQ(lines.Items(), Lines{"ok"});
  db.Close();

  // A damaged file: its index no longer matches the rows it indexes.
  const std::string damaged = MakeDatabase("damaged.lb3",
                                           "CREATE TABLE d(a, b); CREATE INDEX i ON d(a);"
                                           "INSERT INTO d VALUES (1, 10), (2, 20), (3, 30);"
                                           "PRAGMA writable_schema = ON;"
                                           "UPDATE sqlite_master SET sql = 'CREATE INDEX i ON d(b)' WHERE name = 'i';"
                                           "PRAGMA writable_schema = OFF;");
  // SQLite's own answer on a separate connection is the reference for what CheckIntegrity should
  // copy.
  const Lines sqliteSays = SqliteFile(damaged).Column("PRAGMA integrity_check(100)");
  ASSERT_EQ(sqliteSays.size(), 3u);
  EXPECT_EQ(sqliteSays[0], "row 1 missing from index i");
  db.SetFDatabase(damaged);
  db.Open();
  ASSERT_TRUE(db.Connected()) << LastError();
  db.CheckIntegrity(lines, 100);
  EXPECT_EQ(lines.Items(), sqliteSays);
  // The second argument caps the lines returned: 2 keeps the first two of SQLite's three.
  db.CheckIntegrity(lines, 2);
  EXPECT_EQ(lines.Items(), (Lines{sqliteSays[0], sqliteSays[1]}));
}

// ---- SQL functions ----

namespace {

// The argument count is ignored because the function is only registered for one argument.
void Twice(sqlite3_context* Context, int, PPSqliteValue Args) {
  lumbra::sqlite3_result_int64(Context, 2 * lumbra::sqlite3_value_int64(Args[0]));
}

// The user data of Offset: the number added.
void Offset(sqlite3_context* Context, int, PPSqliteValue Args) {
  // The pointer is the user data passed to CreateFunction. It lives until DestroyOffset frees it.
  const auto* add = static_cast<const std::int64_t*>(lumbra::sqlite3_user_data(Context));
  lumbra::sqlite3_result_int64(Context, lumbra::sqlite3_value_int64(Args[0]) + *add);
}

// Counts DestroyOffset calls so tests can see when user data was released. Tests reset it before
// each check.
int destroyed = 0;
void DestroyOffset(void* UserData) {
  delete static_cast<std::int64_t*>(UserData);
  ++destroyed;
}

// An aggregate's running state, kept by SQLite per group.
struct SumOfSquares {
  std::int64_t Sum;
  bool Any;
};

}  // namespace

TEST_F(DatabaseFilesTest, FunctionsWhileDisconnectedRegisterNothing) {
  // Every lambda below holds a copy of token. A use count of 1 afterwards shows that no refused
  // registration kept its callable.
  auto token = std::make_shared<int>(0);
  EXPECT_FALSE(db.CreateFunction("twice", 1, &Twice, nullptr, SQLITE_UTF8));
  EXPECT_FALSE(db.CreateFunction("f", 1, [token](sqlite3_context*, int, PPSqliteValue) {}));
  EXPECT_FALSE(db.CreateAggFunction(
      "g", 1, [token](sqlite3_context*, int, PPSqliteValue) {}, [token](sqlite3_context*) {}));
  EXPECT_FALSE(db.DeleteFunction("twice"));
  EXPECT_EQ(token.use_count(), 1);  // nothing of it was kept
  destroyed = 0;
  // The user data is handed over with the call, so even a refused registration runs its destructor
  // exactly once.
  EXPECT_FALSE(db.CreateFunction("offset", 1, &Offset, new std::int64_t(1), SQLITE_UTF8, &DestroyOffset));
  EXPECT_EQ(destroyed, 1);  // handed over with the call, released at once
}

TEST_F(DatabaseFilesTest, ScalarAndAggregateFunctionsServeADatasetUntilDeleted) {
  Connect("functions.lb3");
  db.GetEngine().ExecSQL("INSERT INTO t VALUES (1), (2), (3);");
  ASSERT_TRUE(db.CreateFunction("twice", 1, &Twice, nullptr, SQLITE_UTF8));
  ASSERT_TRUE(db.CreateAggFunction(
      "sumsq", 1,
      [](sqlite3_context* Context, int, PPSqliteValue Args) {
        // A nonzero size allocates the state on the first row of each group.
        auto* s = static_cast<SumOfSquares*>(lumbra::sqlite3_aggregate_context(Context, sizeof(SumOfSquares)));
        const std::int64_t v = lumbra::sqlite3_value_int64(Args[0]);
        s->Sum += v * v;
        s->Any = true;
      },
      [](sqlite3_context* Context) {
        // Size 0 allocates nothing, so s is null when no row reached the step, as with FILTER
        // (WHERE a > 5). The result is then NULL.
        auto* s = static_cast<SumOfSquares*>(lumbra::sqlite3_aggregate_context(Context, 0));
        if (s && s->Any)
          lumbra::sqlite3_result_int64(Context, s->Sum);
        else
          lumbra::sqlite3_result_null(Context);
      }));

  TLumbraDataset ds;
  ds.SetFDatabase(&db);
  ds.SetSQLText("SELECT a, twice(a) AS d FROM t ORDER BY a");
  ds.Open();
  Lines doubled;
  for (ds.First(); !ds.Eof(); ds.Next()) doubled.push_back(ds.FieldByName("d")->AsString());
  EXPECT_EQ(doubled, (Lines{"2", "4", "6"}));
  ds.Close();
  ds.SetSQLText("SELECT sumsq(a) AS s, sumsq(a) FILTER (WHERE a > 5) AS none FROM t");
  ds.Open();
  // 1 + 4 + 9 = 14.
  EXPECT_EQ(ds.FieldByName("s")->AsString(), "14");
  EXPECT_TRUE(ds.FieldByName("none")->IsNull());
  ds.Close();
  // SQLite itself gives the same.
  EXPECT_EQ(Query("SELECT twice(a) FROM t ORDER BY a"), (Lines{"2", "4", "6"}));

  // Deleted: a later call is SQLite's "no such function", for the function
  // registered for one argument as much as for "any number".
  ASSERT_TRUE(db.DeleteFunction("TWICE"));
  ASSERT_TRUE(db.DeleteFunction("sumsq"));
  // Each query must fail in Open with SQLite's "no such function" and leave the dataset inactive.
  for (const char* sql : {"SELECT twice(a) AS d FROM t", "SELECT sumsq(a) AS s FROM t"}) {
    SCOPED_TRACE(sql);
    try {
      ds.SetSQLText(sql);  // the dataset prepares the new text at once
      ds.Open();
      ADD_FAILURE() << "a deleted function was called";
    } catch (const platform::EDatabaseError& e) {
      EXPECT_NE(e.Cause().find("no such function"), std::string::npos) << e.Cause();
    }
    EXPECT_FALSE(ds.Active());
  }
}

TEST_F(DatabaseFilesTest, CallablesAndUserDataLiveAsLongAsTheirFunction) {
  Connect("lifetime.lb3");
  auto first = std::make_shared<std::int64_t>(100);
  auto second = std::make_shared<std::int64_t>(200);
  // Each callable holds its own copy of Add, so use_count tells whether a registration still holds
  // the callable.
  const auto adding = [](std::shared_ptr<std::int64_t> Add) {
    return [Add](sqlite3_context* Context, int, PPSqliteValue Args) {
      lumbra::sqlite3_result_int64(Context, lumbra::sqlite3_value_int64(Args[0]) + *Add);
    };
  };
  ASSERT_TRUE(db.CreateFunction("plus", 1, adding(first)));
  // Two owners: the local pointer and the registered callable. The temporary lambda has already
  // gone.
  EXPECT_EQ(first.use_count(), 2);
  EXPECT_EQ(Query("SELECT plus(1)"), Lines{"101"});

  // Registered again under the same name and count: the first one goes.
  ASSERT_TRUE(db.CreateFunction("plus", 1, adding(second)));
  // Registering again under the same name and argument count released the earlier callable.
  EXPECT_EQ(first.use_count(), 1);
  EXPECT_EQ(second.use_count(), 2);
  EXPECT_EQ(Query("SELECT plus(1)"), Lines{"201"});
  ASSERT_TRUE(db.DeleteFunction("plus"));
  EXPECT_EQ(second.use_count(), 1);

  // Plain user data with its destructor.
  destroyed = 0;
  ASSERT_TRUE(db.CreateFunction("offset", 1, &Offset, new std::int64_t(5), SQLITE_UTF8, &DestroyOffset));
  // With 5 as user data, offset(1) gives 6. The destructor has not run, since the function is
  // still registered.
  EXPECT_EQ(Query("SELECT offset(1)"), Lines{"6"});
  EXPECT_EQ(destroyed, 0);

  // An exception thrown by a callable is the SQL error of the call.
  ASSERT_TRUE(db.CreateFunction(
      "boom", -1, [](sqlite3_context*, int, PPSqliteValue) -> void { throw platform::Exception("boom happened"); }));
  try {
    db.GetEngine().QueryRows("SELECT boom()");
    ADD_FAILURE() << "the exception was not reported";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_EQ(e.SqliteMessage, "boom happened");
  }

  // Closing the connection releases what is still registered.
  ASSERT_TRUE(db.CreateFunction("plus", 2, adding(first)));
  EXPECT_EQ(first.use_count(), 2);
  // Close releases the two-argument "plus" callable and runs offset's destructor on its user data.
  db.Close();
  EXPECT_EQ(first.use_count(), 1);
  EXPECT_EQ(destroyed, 1);
}
