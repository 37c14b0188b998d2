// The database component's lifecycle: the type from the file name, opening
// and the ways it fails, events, loading, the Database setter, the schema
// refresh of a disconnected database, version information, the PRAGMA and
// cursor helpers, destruction.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "DatabaseFixture.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"
#include "platform/Application.h"

using namespace lumbra;
using lumbra::test::DatabaseTest;
using lumbra::test::Lines;
using lumbra::test::RaisedBy;

namespace {

std::string ReadFile(const std::string& FileName) {
  std::ifstream f(FileName, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Records what the library hands to the application's services.
class RecordingApplication : public platform::HeadlessApplication {
 public:
  RecordingApplication() : FPrevious(platform::SetApplication(this)) {}
  ~RecordingApplication() override { platform::SetApplication(FPrevious); }
  void ShowException(const std::exception& E) override { Shown.push_back(E.what()); }
  Lines Shown;

 private:
  platform::ApplicationServices* FPrevious;
};

// Appends the name of each connect and disconnect event of Db to Events.
void RecordEvents(TLumbraDatabase& Db, Lines& Events) {
  Db.OnBeforeConnect = [&Events](TLumbraDatabase&) { Events.push_back("BeforeConnect"); };
  Db.OnAfterConnect = [&Events](TLumbraDatabase&) { Events.push_back("AfterConnect"); };
  Db.OnBeforeDisconnect = [&Events](TLumbraDatabase&) { Events.push_back("BeforeDisconnect"); };
  Db.OnAfterDisconnect = [&Events](TLumbraDatabase&) { Events.push_back("AfterDisconnect"); };
}

const std::string kMissing = LumbraMsg(msgCannotFindDatabase) + "\r\n";

}  // namespace

TEST(DatabaseType, FollowsTheExtensionAnywhereInTheName) {
  const struct {
    const char* name;
    TLumbraDatabaseType type;
  } cases[] = {
      {"/data/Orders.DB3", dbtSqliteExpert},   // tested on the lower-cased name
      {"/data/old.db3/report.kexi", dbtKexi},  // .kexi is tested first
      {"/data/x.sqlite", dbtUnknown},
      {"stock.S3DB", dbtSqliteAdmin},
      {"fpc.s3fpc", dbtSqlite4Fpc},
      {"mine.lb3", dbtLumbra},
      {"mine.lb3.bak", dbtLumbra},  // anywhere, not only at the end
      {"", dbtUnknown},
      {"/data/\xE2\x84\xAA"
       "exi.db",
       dbtUnknown},  // KELVIN SIGN is no ASCII K
  };
  TLumbraDatabase db;
  for (const auto& c : cases) {
    EXPECT_EQ(TLumbraDatabase::DatabaseTypeFromFileName(c.name), c.type) << c.name;
    db.SetFDatabase(c.name);
    EXPECT_EQ(db.DatabaseType(), c.type) << c.name;
  }
  // Writing the type directly only stores it, until the next file name.
  db.SetDatabaseType(dbtKexi);
  EXPECT_EQ(db.DatabaseType(), dbtKexi);
  db.SetFDatabase("a.s3db");
  EXPECT_EQ(db.DatabaseType(), dbtSqliteAdmin);
}

TEST_F(DatabaseTest, OpenWithNoFileToOpenEndsQuietlyWithTheReason) {
  db.Options().SetLogErrors(true);
  Lines events;
  RecordEvents(db, events);
  const std::string missing = dir.File("missing.lb3");
  const std::string nonAscii = dir.File(
      "donn\xC3\xA9"
      "es-\xE2\x82\xAC.lb3");  // "données-€"
  const struct {
    std::string database, message;
  } cases[] = {
      {"", LumbraMsg(msgDatabaseNotDefined)},
      {missing, kMissing + missing},
      {dir.Path(), platform::Format(LumbraMsg(msgDatabaseFileIsDirectory), {dir.Path()})},  // said as such
      {nonAscii, kMissing + nonAscii},
  };
  int logged = 0;
  for (const auto& c : cases) {
    events.clear();
    db.SetFDatabase(c.database);
    EXPECT_NO_THROW(db.Open()) << c.database;
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(LastError(), c.message);
    EXPECT_EQ(db.DatabaseError().ErrorCount(), ++logged);
    EXPECT_EQ(events, Lines{"BeforeConnect"});
    EXPECT_TRUE(db.State().Empty());
    EXPECT_EQ(LibraryLoadCount, 0);
    // Called on its own, at the raising and at the silent level: false, no error.
    for (const TLumbraVerboseLevel level : {3, 0}) {
      bool opened = true;
      EXPECT_NO_THROW(opened = db.OpenConnection(level));
      EXPECT_FALSE(opened);
    }
    logged = db.DatabaseError().ErrorCount();
  }
  // A missing file is never created.
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_FALSE(std::filesystem::exists(nonAscii));
}

TEST_F(DatabaseTest, MissingLibraryEndsQuietlyWithTheReason) {
  db.SetSQLiteLibrary(dir.File("libnosqlite.so"));
  db.SetFDatabase(MakeDatabase("test.lb3"));
  EXPECT_NO_THROW(db.Open());
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(LastError(), "file " + dir.File("libnosqlite.so") + " not found in path");
  EXPECT_EQ(LibraryLoadCount, 0);
}

TEST_F(DatabaseTest, NonAsciiFileNameOpensThatVeryFile) {
  const std::string name =
      "donn\xC3\xA9"
      "es-\xE2\x82\xAC.lb3";
  Connect(name);
  EXPECT_EQ(Query("SELECT name FROM sqlite_master"), Lines{"t"});
  db.Close();
  Lines files;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) files.push_back(e.path().filename().string());
  EXPECT_EQ(files, Lines{name});
}

TEST_F(DatabaseTest, FileThatIsNoDatabaseIsClosedAgainAndTheOpenFails) {
  const std::string file = dir.File("notes.lb3");
  std::string text;
  for (int i = 0; i < 40; ++i) text += "This is a plain text file, not a database.\n";
  test::WriteFile(file, text);
  Lines events;
  RecordEvents(db, events);
  db.SetFDatabase(file);

  // Raised without the component's name in front.
  EXPECT_EQ(RaisedBy([&] { db.Open(); }), LumbraMsg(msgDatabaseOpen));
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(LastError(), LumbraMsg(msgDatabaseOpen));
  EXPECT_EQ(events, (Lines{"BeforeConnect", "BeforeDisconnect", "AfterDisconnect"}));
  EXPECT_TRUE(db.State().Empty());
  EXPECT_EQ(LibraryLoadCount, 0);
  EXPECT_EQ(ReadFile(file), text);  // nothing written into it
}

TEST_F(DatabaseTest, ReadOnlyFileOpensAndSkipsTheOptionWritesThatNeedTheFile) {
  // The default options write the file's default cache size, which a
  // read-only file refuses: that write is skipped and recorded, the rest of
  // the open goes on. Run in a child process so that, for a test run as
  // root, the file can really be read-only to it.
  const std::string file = MakeDatabase("ro.lb3");
  const std::string before = ReadFile(file);
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  const pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    int code = 0;
    {
      TLumbraDatabase ro;
      ro.Options().SetDefaultCacheSize(ro.Options().DefaultCacheSize() + 1);
      ro.SetFDatabase(file);
      try {
        ro.Open();
      } catch (const platform::EDatabaseError&) {
        code = 2;
      }
      if (code == 0 && !ro.Connected()) code = 1;
      if (code == 0 && ro.DatabaseError().LastErrorMsg() !=
                           platform::Format(LumbraMsg(msgOptionNotWrittenReadOnly), {"default_cache_size"}))
        code = 4;
      if (code == 0 && !ro.TableDefs().FindTable("t")) code = 5;
      ro.Close();
    }
    if (code == 0 && LibraryLoadCount != 0) code = 3;
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: not connected, 2: open raised, 3: library still bound, 4: skipped write not recorded, 5: schema not "
         "read, 10: setuid";
  EXPECT_EQ(ReadFile(file), before);
}

TEST_F(DatabaseTest, EventsComeInOrderAndASecondOpenOrCloseDoesNothing) {
  Lines events;
  RecordEvents(db, events);
  db.SetFDatabase(MakeDatabase("test.lb3"));
  db.Open();
  db.Open();
  EXPECT_TRUE(db.Connected());
  EXPECT_TRUE(db.State().Empty());  // the open's own work is over
  db.Close();
  db.Close();
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(events, (Lines{"BeforeConnect", "AfterConnect", "BeforeDisconnect", "AfterDisconnect"}));

  // The Connected property does the same.
  events.clear();
  db.SetConnected(true);
  db.SetConnected(true);
  db.SetConnected(false);
  EXPECT_EQ(events, (Lines{"BeforeConnect", "AfterConnect", "BeforeDisconnect", "AfterDisconnect"}));
}

TEST_F(DatabaseTest, FailureInAfterConnectClosesAgain) {
  Lines events;
  RecordEvents(db, events);
  db.OnAfterConnect = [&events](TLumbraDatabase&) {
    events.push_back("AfterConnect");
    throw platform::Exception("refused by the application");
  };
  db.SetFDatabase(MakeDatabase("test.lb3"));
  EXPECT_EQ(RaisedBy([&] { db.Open(); }), LumbraMsg(msgDatabaseOpen));
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(events, (Lines{"BeforeConnect", "AfterConnect", "BeforeDisconnect", "AfterDisconnect"}));
  EXPECT_EQ(LibraryLoadCount, 0);
}

TEST_F(DatabaseTest, FailedCloseLeavesNothingForTheNextOpenToLose) {
  Connect();
  db.OnBeforeDisconnect = [](TLumbraDatabase&) { throw platform::Exception("not now"); };
  EXPECT_THROW(db.Close(), platform::Exception);
  EXPECT_FALSE(db.Connected());
  EXPECT_NE(db.GetEngine().ConnectionHandle(), nullptr);  // the close stopped before the engine
  db.OnBeforeDisconnect = nullptr;
  db.Open();
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(LibraryLoadCount, 1);  // the old connection was closed, not dropped
}

TEST_F(DatabaseTest, ConnectedSetWhileLoadingOpensInLoaded) {
  Lines events;
  RecordEvents(db, events);
  db.BeginLoading();
  db.SetConnected(true);  // before the file name is known
  db.SetFDatabase(MakeDatabase("test.lb3"));
  EXPECT_FALSE(db.Connected());
  EXPECT_TRUE(events.empty());
  db.Loaded();
  EXPECT_FALSE(db.Loading());
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(events, (Lines{"BeforeConnect", "AfterConnect"}));
}

TEST_F(DatabaseTest, LoadedHandsAnOpenFailureToTheErrorDisplay) {
  RecordingApplication app;
  const std::string file = dir.File("notes.lb3");
  test::WriteFile(file, std::string(2048, 'x'));
  db.BeginLoading();
  db.SetFDatabase(file);
  db.SetConnected(true);
  EXPECT_NO_THROW(db.Loaded());
  EXPECT_FALSE(db.Loading());
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(app.Shown, Lines{LumbraMsg(msgDatabaseOpen)});
}

TEST_F(DatabaseTest, DatabaseCannotChangeWhileConnected) {
  Connect("test.lb3");
  const std::string file = db.Database();
  EXPECT_EQ(RaisedBy([&] { db.SetFDatabase(dir.File("other.kexi")); }),
            "TLumbraDatabase.SetFDatabase : Cannot set the Database property while Database is connected.");
  EXPECT_EQ(db.Database(), file);
  EXPECT_EQ(db.DatabaseType(), dbtLumbra);
  db.Close();
  db.SetFDatabase(dir.File("other.kexi"));
  EXPECT_EQ(db.DatabaseType(), dbtKexi);
}

TEST_F(DatabaseTest, VersionInformationAsksTheConnection) {
  TLumbraDatabaseVersionInfo& v = db.VersionInfo();
  const auto expectDisconnected = [&] {
    EXPECT_EQ(v.Schema(), -1);
    EXPECT_EQ(v.UserTag(), -1);
    EXPECT_EQ(v.SqliteLibraryNumber(), 0);
    EXPECT_EQ(v.SqliteLibrary(), "");
    EXPECT_EQ(v.SqliteSourceId(), "");
  };
  expectDisconnected();
  v.SetComponent("9.9");
  EXPECT_EQ(v.Component(), "0.51");
  EXPECT_EQ(v.Package(), "0.51");
  v.SetUserTag(7);  // only kept while disconnected

  Connect();
  EXPECT_EQ(v.UserTag(), 0);
  EXPECT_EQ(v.Schema(), std::stoi(Query("PRAGMA schema_version")[0]));
  EXPECT_GT(v.Schema(), 0);
  EXPECT_EQ(v.SqliteLibrary(), Query("SELECT sqlite_version()")[0]);
  EXPECT_EQ(v.SqliteSourceId(), Query("SELECT sqlite_source_id()")[0]);
  EXPECT_GE(v.SqliteLibraryNumber(), 3006023);
  v.SetUserTag(42);
  EXPECT_EQ(Query("PRAGMA user_version"), Lines{"42"});
  db.Close();
  expectDisconnected();
  db.Open();
  EXPECT_EQ(v.UserTag(), 42);  // kept in the file
}

TEST_F(DatabaseTest, ConnectCopiesTheQueryTimeoutAndCloseClearsTheLogLines) {
  db.Options().SetLogErrors(true);
  db.SetQueryTimeout(250);
  db.SetFDatabase(dir.File("missing.lb3"));
  db.Open();
  EXPECT_EQ(db.DatabaseError().ErrorStringList().Count(), 5);
  Connect();
  EXPECT_EQ(db.GetEngine().QueryTimeOut(), 250);
  db.Close();
  EXPECT_EQ(db.DatabaseError().ErrorStringList().Count(), 0);
  EXPECT_EQ(db.DatabaseError().ErrorCount(), 1);  // the count is kept
}

TEST_F(DatabaseTest, RefreshOfADisconnectedDatabaseOpensTheEngineOnlyMeanwhile) {
  db.SetFDatabase(MakeDatabase("test.lb3"));
  db.DatatypeOptions().SetFBooleanFormat("Y-N");
  db.RefreshDefinitions();
  EXPECT_EQ(db.DatatypeOptions().BooleanFormat(), "1-0");  // the defaults of the type were read
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(db.GetEngine().ConnectionHandle(), nullptr);
  EXPECT_TRUE(db.State().Empty());
  EXPECT_EQ(LibraryLoadCount, 0);

  // Nothing to open: silent.
  db.SetFDatabase(dir.File("missing.lb3"));
  db.DatatypeOptions().SetFBooleanFormat("Y-N");
  EXPECT_NO_THROW(db.RefreshDefinitions());
  EXPECT_EQ(db.DatatypeOptions().BooleanFormat(), "Y-N");
  EXPECT_EQ(LastError(), LumbraMsg(msgNoError));
}

TEST_F(DatabaseTest, PragmaHelpers) {
  EXPECT_EQ(db.GetPragma("user_version"), "");
  EXPECT_EQ(db.GetPragmaInteger("user_version"), -1);
  EXPECT_NO_THROW(db.SetPragmaInteger("user_version", 5));  // nothing to send to

  Connect();
  db.SetPragmaInteger("user_version", 5);
  EXPECT_EQ(db.GetPragma("user_version"), "5");
  db.SetPragmaBoolean("foreign_keys", true);
  EXPECT_EQ(db.GetPragmaInteger("foreign_keys"), 1);
  db.SetPragmaText("journal_mode", "PERSIST");
  EXPECT_EQ(db.GetPragma("journal_mode"), "persist");
  EXPECT_EQ(db.GetPragmaInteger("journal_mode"), -1);    // no number
  EXPECT_EQ(db.GetPragmaInteger("no_such_pragma"), -1);  // no row

  // A statement that does not run: SQLite's reason is recorded, then 65191.
  db.Options().SetLogErrors(true);
  EXPECT_EQ(RaisedBy([&] { db.GetPragma("table_info("); }), "Unable to execute SQL query : \r\nPRAGMA table_info(;");
  EXPECT_NE(db.DatabaseError().ErrorStringList().Text().find("syntax error"), std::string::npos);
  EXPECT_EQ(RaisedBy([&] { db.SetPragmaText("journal_mode", "'"); }).rfind("Db: 1: ", 0), 0u);
  db.Close();  // no statement was left behind
  EXPECT_EQ(LibraryLoadCount, 0);
}

TEST(DatabaseCursor, WaitCursorRemembersWhatWasShown) {
  RecordingApplication app;
  TLumbraDatabase db;
  app.SetCursor(platform::crSQLWait);
  db.SetWaitCursor();
  EXPECT_EQ(app.Cursor(), platform::crHourGlass);
  db.SetWaitCursor();  // already the hourglass: the remembered cursor stays
  db.RestoreCursor();
  EXPECT_EQ(app.Cursor(), platform::crSQLWait);
}

TEST_F(DatabaseTest, DestroyingAConnectedDatabaseClosesIt) {
  Lines events;
  {
    TLumbraDatabase other;
    RecordEvents(other, events);
    other.SetFDatabase(MakeDatabase("other.lb3"));
    other.Open();
    ASSERT_TRUE(other.Connected());
  }
  EXPECT_EQ(events, (Lines{"BeforeConnect", "AfterConnect", "BeforeDisconnect", "AfterDisconnect"}));
  EXPECT_EQ(LibraryLoadCount, 0);
}
