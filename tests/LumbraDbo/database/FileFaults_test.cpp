// The database's operations that write files, under failing file
// operations (FaultLoop.h): creating a file of either kind and compacting
// one. A failed creation leaves no file behind (the name can be created
// again); a failed compaction leaves every row and nothing held.
#include "DatabaseFixture.h"
#include "LumbraDbo/database/LumbraSQLStmtDefs.h"
#include "platform/Files.h"
#include "support/FaultLoop.h"

using namespace lumbra;
using lumbra::test::DatabaseTest;
using lumbra::test::FaultOutcome;
using lumbra::test::SqliteFile;
using lumbra::test::SqlRow;

namespace {

class FileFaultsTest : public DatabaseTest {
 protected:
  // The creation of file by a database that is not connected.
  test::FaultPath CreatePath(TLumbraDatabaseType Type) {
    const std::string file = dir.File(Type == dbtKexi ? "new.kexi" : "new.lb3");
    const std::string reference = dir.File(Type == dbtKexi ? "reference.kexi" : "reference.lb3");
    EXPECT_TRUE(db.CreateDatabase(reference, Type, UTF16le, 4096, avFull));
    const char* state = "SELECT type, name FROM sqlite_master ORDER BY name";
    const std::vector<SqlRow> made = SqliteFile(reference).Rows(state);
    test::FaultPath path;
    path.Name = Type == dbtKexi ? "create database (Kexi)" : "create database";
    path.File = file;
    path.Prepare = [file] {
      platform::DeleteFile(file);
      platform::DeleteFile(file + "-journal");
    };
    auto create = [this, file, Type] {
      if (!db.CreateDatabase(file, Type, UTF16le, 4096, avFull)) throw platform::Exception("not created");
    };
    path.Run = [create] { return test::OutcomeOf(create); };
    path.Settle = [this, file, create](const FaultOutcome& Told) {
      FaultOutcome now = Told;
      if (Told.Failed) {
        EXPECT_FALSE(platform::FileExists(file)) << "a failed creation left a file";
        EXPECT_FALSE(platform::FileExists(file + "-journal")) << "a failed creation left a journal";
        now = test::OutcomeOf(create);  // the name can be used again
        EXPECT_FALSE(now.Failed) << now.Message;
      }
      {
        SqliteFile created(file);
        EXPECT_EQ(created.Value("PRAGMA page_size"), "4096");
        EXPECT_EQ(created.Value("PRAGMA encoding"), "UTF-16le");
        EXPECT_EQ(created.Value("PRAGMA auto_vacuum"), "1");
      }
      EXPECT_FALSE(db.Connected());
      EXPECT_EQ(LibraryLoadCount, 0);
      return now;
    };
    path.Close = [] {};
    path.StateSql = state;
    path.Expected = [made](const FaultOutcome&) { return made; };
    return path;
  }
};

}  // namespace

TEST_F(FileFaultsTest, CreateDatabase) {
  for (TLumbraDatabaseType type : {dbtLumbra, dbtKexi}) {
    SCOPED_TRACE(static_cast<int>(type));
    test::ExpectCovered(test::RunFaultLoop(CreatePath(type)));
  }
}

TEST_F(FileFaultsTest, Compact) {
  const std::string file = dir.File("compact.lb3");
  const char* state = "SELECT id, length(b) FROM t ORDER BY id";
  std::vector<SqlRow> rows;
  for (int id = 1; id <= 40; id += 2) rows.push_back({std::to_string(id), "3000"});
  test::FaultPath path;
  path.Name = "compact";
  path.File = file;
  path.Prepare = [this, file] {
    db.Close();
    platform::DeleteFile(file);
    platform::DeleteFile(file + "-journal");
    // Every second row deleted: the file has free pages to give back.
    test::MakeDatabaseFile(file,
                           "CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)"
                           " INSERT INTO t SELECT i, zeroblob(3000) FROM n;"
                           "DELETE FROM t WHERE id % 2 = 0;");
    db.SetFDatabase(file);
    db.Open();
    ASSERT_TRUE(db.Connected()) << LastError();
  };
  path.Run = [this] { return test::OutcomeOf([this] { db.Compact(); }); };
  path.Settle = [this, file, state, rows](const FaultOutcome& Told) {
    FaultOutcome now = Told;
    if (Told.Failed) {
      EXPECT_TRUE(db.GetEngine().GetAutoCommit()) << "a transaction is left open";
      EXPECT_EQ(SqliteFile(file).Rows(state), rows);
      // Only SQLite's own failed truncation, at the end of the rebuild, is
      // reported with the rebuilt pages already in the file.
      const bool compacted = SqliteFile(file).Value("PRAGMA freelist_count") == "0";
      if (Told.InjectedOp != test::FaultOp::Truncate) {
        EXPECT_FALSE(compacted) << "compacted, and told it failed";
      }
      std::int64_t freed = -1;
      now = test::OutcomeOf([this, &freed] { freed = db.Compact(); });
      EXPECT_FALSE(now.Failed) << now.Message;
      if (!compacted) {
        EXPECT_GT(freed, 0);
      }
    }
    EXPECT_EQ(SqliteFile(file).Value("PRAGMA freelist_count"), "0");
    return now;
  };
  path.Close = [this] { db.Close(); };
  path.StateSql = state;
  path.Expected = [rows](const FaultOutcome&) { return rows; };
  const auto counts = test::RunFaultLoop(path);
  test::ExpectCovered(counts);
  EXPECT_GT(counts[3].Points, 0) << "the compaction truncates the file";
}

TEST_F(FileFaultsTest, SettingsTableWrittenAtClose) {
  // The close writes the settings table into a file that has none. Told
  // nothing, the file holds the table with its one row; told that it was not
  // saved (raised, or noted for a full disk), the file holds no table at all:
  // never a table without its row, which the next open would take for a
  // damaged one. A database object of its own for each point: its last error
  // says what this close noted.
  const std::string file = dir.File("settings.lb3");
  const char* state =
      "SELECT (SELECT count(*) FROM sqlite_master WHERE name = 'Lumbra__DbSettings'),"
      " (SELECT count(*) FROM pragma_table_info('Lumbra__DbSettings')), (SELECT group_concat(a) FROM t)";
  std::unique_ptr<TLumbraDatabase> closing;
  test::FaultPath path;
  path.Name = "settings table at close";
  path.File = file;
  path.Prepare = [&closing, file] {
    closing.reset();
    platform::DeleteFile(file);
    platform::DeleteFile(file + "-journal");
    test::MakeDatabaseFile(file, "CREATE TABLE t(a INTEGER); INSERT INTO t VALUES (1), (2);");
    closing = std::make_unique<TLumbraDatabase>();
    closing->SetFDatabase(file);
    closing->Open();
    ASSERT_TRUE(closing->Connected()) << closing->DatabaseError().LastErrorMsg();
  };
  path.Run = [&closing] {
    FaultOutcome told = test::OutcomeOf([&closing] { closing->Close(); });
    // A full disk is not raised by the close: it is noted as the last error.
    const std::string noted = closing->DatabaseError().LastErrorMsg();
    if (!told.Failed && noted.find("was not saved") != std::string::npos) {
      told.Failed = true;
      told.Message = noted;
      told.SqliteCode = closing->DatabaseError().LastErrorCode();
      told.SqliteMessage = noted;
    }
    return told;
  };
  path.Settle = [&closing](const FaultOutcome& Told) {
    EXPECT_FALSE(closing->Connected()) << "the close did not complete";
    EXPECT_EQ(LibraryLoadCount, 0);
    return Told;
  };
  path.Close = [&closing] { closing.reset(); };
  path.StateSql = state;
  path.Expected = [](const FaultOutcome& Told) {
    return Told.Failed ? std::vector<SqlRow>{{"0", "0", "1,2"}} : std::vector<SqlRow>{{"1", "4", "1,2"}};
  };
  test::ExpectCovered(test::RunFaultLoop(path));
}

TEST_F(FileFaultsTest, StoredStatementWritten) {
  // Storing a statement: told it failed, the list holds no statement for it
  // and storing it again writes it; either way the file ends with one row.
  const std::string file = dir.File("stmts.lb3");
  platform::StringList text;
  text.SetText("SELECT a FROM t");
  const auto store = [this, text] { db.SQLStmtDefs().CreateSQLStmt("adults", text); };
  test::FaultPath path;
  path.Name = "stored statement";
  path.File = file;
  path.Prepare = [this, file] {
    db.Close();
    platform::DeleteFile(file);
    platform::DeleteFile(file + "-journal");
    test::MakeDatabaseFile(file, "CREATE TABLE t(a INTEGER);");
    db.SetFDatabase(file);
    db.Open();
    ASSERT_TRUE(db.Connected()) << LastError();
  };
  path.Run = [store] { return test::OutcomeOf(store); };
  path.Settle = [this, store](const FaultOutcome& Told) {
    FaultOutcome now = Told;
    if (Told.Failed) {
      EXPECT_EQ(db.SQLStmtDefs().FindSQLStmt("adults"), nullptr) << "the list took a statement that was not stored";
      now = test::OutcomeOf(store);
      EXPECT_FALSE(now.Failed) << now.Message;
    }
    EXPECT_EQ(db.SQLStmtDefs().Count(), 1);
    EXPECT_TRUE(db.GetEngine().GetAutoCommit()) << "a transaction is left open";
    return now;
  };
  path.Close = [this] { db.Close(); };
  path.StateSql = "SELECT Name, Statement FROM \"Lumbra__SQLStmts\"";
  path.Expected = [](const FaultOutcome&) { return std::vector<SqlRow>{{"adults", "SELECT a FROM t\n"}}; };
  test::ExpectCovered(test::RunFaultLoop(path));
}
