// The connection options: defaults, what is read back while connected, the
// exact PRAGMA statements a write sends, Apply at connect and its order,
// refusals, quote styles and encodings.
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "DatabaseFixture.h"

using namespace lumbra;
using lumbra::test::ClearTrace;
using lumbra::test::DatabaseTest;
using lumbra::test::Lines;
using lumbra::test::RaisedBy;
using lumbra::test::TraceNewConnections;

namespace {

class OptionsTest : public DatabaseTest {
 protected:
  // Returns a reference to db's own options object, so setters called through it act on db and,
  // while it is connected, on its connection.
  TLumbraDatabaseOptions& Options() { return db.Options(); }
  // Connects without applying any option.
  void ConnectPlain(const std::string& Name = "test.lb3") {
    Options().SetApplyMode({});
    Connect(Name);
  }
};

}  // namespace

// Runs on a bare TLumbraDatabase with no file and no connection, so every getter returns the
// stored value.
TEST(DatabaseOptions, Defaults) {
  TLumbraDatabase db;
  const TLumbraDatabaseOptions& o = db.Options();
  // Journal size limit, max page count, page size and the temporary folder are left out of the
  // default set; WithTheDefaultsTheConnectionEndsWithTheStoredValues relies on them not being
  // sent.
  EXPECT_EQ(o.ApplyMode(),
            (TLumbraApplyModes{amOverwriteDatabaseFileSettings, amAutoVacuum, amCacheSize, amCaseSensitiveLike,
                               amCountChanges, amDefaultCacheSize, amFullColumnNames, amForeignKeys, amJournalMode,
                               amLockingMode, amRecursiveTriggers, amSecureDelete, amSynchronous, amTemporaryStorage}));
  EXPECT_EQ(o.AutoVacuum(), avNone);
  EXPECT_EQ(o.CacheSize(), 2000);
  EXPECT_FALSE(o.CaseSensitiveLike());
  EXPECT_FALSE(o.CountChanges());
  EXPECT_EQ(o.DefaultCacheSize(), 2000);
  EXPECT_EQ(o.Encoding(), UTF8);
  EXPECT_FALSE(o.ForeignKeys());
  EXPECT_FALSE(o.FullColumnNames());
  EXPECT_EQ(o.JournalMode(), jmDelete);
  // -1 is SQLite's value for no limit on the journal size.
  EXPECT_EQ(o.JournalSizeLimit(), -1);
  EXPECT_EQ(o.LockingMode(), lmNormal);
  EXPECT_EQ(o.MaxPageCount(), 2147483647);
  EXPECT_EQ(o.PageSize(), 1024);
  EXPECT_FALSE(o.RecursiveTriggers());
  EXPECT_FALSE(o.SecureDelete());
  EXPECT_EQ(o.Synchronous(), syncNormal);
  EXPECT_EQ(o.TemporaryStorage(), tsDefault);
  EXPECT_EQ(o.TemporaryStorageDir(), "");
  EXPECT_FALSE(o.LogErrors());
  EXPECT_EQ(o.QuoteStyle(), qsDoubleQuote);
  EXPECT_EQ(o.QuoteOpen(), u'"');
  EXPECT_EQ(o.QuoteClose(), u'"');
}

// qsNone clears both characters to 0, and qsDoubleQuote comes last to check that switching back
// restores them.
TEST(DatabaseOptions, QuoteStylesSetTheQuoteCharacters) {
  TLumbraDatabase db;
  const struct {
    TLumbraQuoteStyle style;
    char16_t open, close;
  } cases[] = {{qsBracket, u'[', u']'}, {qsGraveQuote, u'`', u'`'}, {qsNone, 0, 0}, {qsDoubleQuote, u'"', u'"'}};
  for (const auto& c : cases) {
    db.Options().SetQuoteStyle(c.style);
    EXPECT_EQ(db.Options().QuoteStyle(), c.style);
    EXPECT_EQ(db.Options().QuoteOpen(), c.open) << int(c.style);
    EXPECT_EQ(db.Options().QuoteClose(), c.close) << int(c.style);
  }
}

TEST(DatabaseOptions, EncodingNames) {
  EXPECT_EQ(TLumbraDatabaseOptions::GetEncodingAsString(UTF8), "UTF-8");
  EXPECT_EQ(TLumbraDatabaseOptions::GetEncodingAsString(UTF16), "UTF-16");
  EXPECT_EQ(TLumbraDatabaseOptions::GetEncodingAsString(UTF16le), "UTF-16le");
  EXPECT_EQ(TLumbraDatabaseOptions::GetEncodingAsString(UTF16be), "UTF-16be");
}

TEST_F(OptionsTest, ReadsAskTheConnectionWhileConnectedAndTheStoredValueOtherwise) {
  TLumbraDatabaseOptions& o = Options();
  const struct {
    const char* sql;
    std::function<int()> read;
    int connected, stored;
  } cases[] = {
      {"PRAGMA foreign_keys=ON", [&] { return int(o.ForeignKeys()); }, 1, 0},
      {"PRAGMA recursive_triggers=ON", [&] { return int(o.RecursiveTriggers()); }, 1, 0},
      {"PRAGMA count_changes=ON", [&] { return int(o.CountChanges()); }, 1, 0},
      {"PRAGMA full_column_names=ON", [&] { return int(o.FullColumnNames()); }, 1, 0},
      {"PRAGMA cache_size=1234", [&] { return o.CacheSize(); }, 1234, 2000},
      {"PRAGMA journal_size_limit=4096", [&] { return o.JournalSizeLimit(); }, 4096, -1},
      {"PRAGMA max_page_count=5000", [&] { return o.MaxPageCount(); }, 5000, 2147483647},
      {"PRAGMA synchronous=0", [&] { return int(o.Synchronous()); }, syncOff, syncNormal},
      {"PRAGMA temp_store=2", [&] { return int(o.TemporaryStorage()); }, tsMemory, tsDefault},
      {"PRAGMA journal_mode=PERSIST", [&] { return int(o.JournalMode()); }, jmPersist, jmDelete},
      {"PRAGMA locking_mode=EXCLUSIVE", [&] { return int(o.LockingMode()); }, lmExclusive, lmNormal},
  };
  ConnectPlain();
  for (const auto& c : cases) {
    db.GetEngine().ExecSQL(c.sql);
    EXPECT_EQ(c.read(), c.connected) << c.sql;
  }
  // A later journal-mode change on the same connection is read back too, so JournalMode follows
  // the latest value.
  db.GetEngine().ExecSQL("PRAGMA journal_mode=WAL");
  EXPECT_EQ(o.JournalMode(), jmWal);
  db.Close();
  // The direct SQL never reached the stored values, so every read now gives the stored default.
  for (const auto& c : cases) EXPECT_EQ(c.read(), c.stored) << c.sql;
}

// The file is created as UTF-16le and opened with nothing applied; SetEncoding while connected
// only stores, which shows after Close when the stored UTF8 is read again.
TEST_F(OptionsTest, EncodingIsReadFromTheFileAndNeverWritten) {
  db.SetFDatabase(MakeDatabase("utf16.lb3", "PRAGMA encoding='UTF-16le'; CREATE TABLE t(a)"));
  Options().SetApplyMode({});
  db.Open();
  EXPECT_EQ(Options().Encoding(), UTF16le);
  // Tracing starts after the open, so the trace holds only what the setter below sends.
  test::StartTrace(db.GetEngine().ConnectionHandle());
  Options().SetEncoding(UTF8);
  EXPECT_TRUE(PragmaWrites().empty());
  EXPECT_EQ(Options().Encoding(), UTF16le);
  db.Close();
  EXPECT_EQ(Options().Encoding(), UTF8);
}

// The setter sends the upper-case keyword and SQLite answers in lower case; the list ends with
// jmDelete so the connection is left in the default mode.
TEST_F(OptionsTest, JournalModesAreSentAsSQLiteWordsAndReachTheFile) {
  ConnectPlain();
  test::StartTrace(db.GetEngine().ConnectionHandle());
  const struct {
    TLumbraJournalMode mode;
    const char* sent;
    const char* file;  // what SQLite answers afterwards
  } cases[] = {
      {jmWal, "PRAGMA journal_mode=WAL", "wal"},
      {jmTruncate, "PRAGMA journal_mode=TRUNCATE", "truncate"},
      {jmPersist, "PRAGMA journal_mode=PERSIST", "persist"},
      {jmMemory, "PRAGMA journal_mode=MEMORY", "memory"},
      {jmOff, "PRAGMA journal_mode=OFF", "off"},
      {jmDelete, "PRAGMA journal_mode=DELETE", "delete"},
  };
  for (const auto& c : cases) {
    // Cleared before each step so each check sees only that step's writes.
    ClearTrace();
    Options().SetJournalMode(c.mode);
    EXPECT_EQ(PragmaWrites(), Lines{c.sent});
    EXPECT_EQ(Query("PRAGMA journal_mode"), Lines{c.file});
    EXPECT_EQ(Options().JournalMode(), c.mode);
    ClearTrace();
    Options().SetJournalMode(c.mode);  // the same again: nothing sent
    EXPECT_EQ(PragmaWrites(), Lines{}) << c.sent;
  }
}

// The comparison with the file's current size uses the value as given, so only 1024 sends nothing;
// the sent value is rounded up to a power of two, e.g. 3000 to 4096, 513 to 1024 and 8193 to
// 16384, while 0 and 40000 fall back to 512.
TEST_F(OptionsTest, PageSizeIsComparedAsGivenAndSentRoundedUp) {
  db.SetFDatabase(MakeDatabase("small.lb3", "PRAGMA page_size=1024; CREATE TABLE t(a)"));
  // Nothing applied at the open, so no page size is sent before tracing starts.
  Options().SetApplyMode({});
  db.Open();
  test::StartTrace(db.GetEngine().ConnectionHandle());
  const struct {
    TLumbraPageSize value;
    const char* sent;  // nullptr: nothing sent
  } cases[] = {
      {3000, "PRAGMA page_size=4096"},   {1024, nullptr},
      {512, "PRAGMA page_size=512"},     {513, "PRAGMA page_size=1024"},
      {2049, "PRAGMA page_size=4096"},   {8193, "PRAGMA page_size=16384"},
      {16385, "PRAGMA page_size=32768"}, {32768, "PRAGMA page_size=32768"},
      {0, "PRAGMA page_size=512"},       {40000, "PRAGMA page_size=512"},
  };
  for (const auto& c : cases) {
    ClearTrace();
    Options().SetPageSize(c.value);
    EXPECT_EQ(PragmaWrites(), c.sent ? Lines{c.sent} : Lines{}) << c.value;
    EXPECT_EQ(Options().PageSize(), 1024) << "a file with tables keeps its page size until VACUUM";
  }
  Options().SetPageSize(3000);
  db.Close();
  EXPECT_EQ(Options().PageSize(), 3000);  // stored as given
}

TEST_F(OptionsTest, CaseSensitiveLikeIsSentOnceAndReachesEveryNewConnection) {
  Connect();
  test::StartTrace(db.GetEngine().ConnectionHandle());
  // The second identical call must send nothing, so the setter compares with what it already
  // holds.
  Options().SetCaseSensitiveLike(true);
  Options().SetCaseSensitiveLike(true);
  EXPECT_EQ(PragmaWrites(), Lines{"PRAGMA case_sensitive_like = ON"});
  EXPECT_EQ(Query("SELECT 'a' LIKE 'A'"), Lines{"0"});
  db.Close();

  // Stored true: the next connection (which starts with OFF) gets it too.
  TraceNewConnections trace;
  db.Open();
  const Lines writes = PragmaWrites();
  EXPECT_NE(std::find(writes.begin(), writes.end(), "PRAGMA case_sensitive_like = ON"), writes.end());
  EXPECT_EQ(Query("SELECT 'a' LIKE 'A'"), Lines{"0"});
  EXPECT_TRUE(Options().CaseSensitiveLike());
}

TEST_F(OptionsTest, SynchronousIsStoredWhileDisconnectedAndSentAtConnectWhenItDiffers) {
  ConnectPlain();
  const TLumbraSynchronous initial = Options().Synchronous();  // what a new connection has
  db.Close();
  // Chosen to differ from the start value whatever it is, so the open below has something to send.
  const TLumbraSynchronous other = initial == syncOff ? syncFull : syncOff;
  // Only synchronous can be applied, so it is the only write expected at connect.
  Options().SetApplyMode({amOverwriteDatabaseFileSettings, amSynchronous});

  Options().SetSynchronous(other);
  EXPECT_EQ(Options().Synchronous(), other);
  TraceNewConnections trace;
  db.Open();
  EXPECT_EQ(PragmaWrites(), Lines{"PRAGMA synchronous=" + std::to_string(int(other))});
  EXPECT_EQ(Options().Synchronous(), other);
  db.Close();

  Options().SetSynchronous(initial);
  ClearTrace();
  db.Open();
  // The stored value now equals what a new connection starts with, so nothing is sent.
  EXPECT_TRUE(PragmaWrites().empty());
}

TEST_F(OptionsTest, ApplySendsEveryListedOptionInItsOrder) {
  // What a new connection has where builds of the library differ.
  ConnectPlain("probe.lb3");
  const bool secureDelete = Options().SecureDelete();
  const bool foreignKeys = Options().ForeignKeys();
  const TLumbraSynchronous synchronous = Options().Synchronous();
  db.Close();

  const std::string tempDir = dir.File("it's temp");  // a quote to double
  // The folder must exist: a temp_store_directory naming a missing folder is refused, as
  // RefusedPragmaRaisesAndKeepsTheStoredValue shows.
  ASSERT_EQ(mkdir(tempDir.c_str(), 0700), 0);
  TLumbraDatabaseOptions& o = Options();
  TLumbraApplyModes all;
  // Includes every apply mode whose number lies between the first and amTemporaryStorageDir.
  for (int m = amOverwriteDatabaseFileSettings; m <= amTemporaryStorageDir; ++m)
    all.Include(static_cast<TLumbraApplyMode>(m));
  o.SetApplyMode(all);
  // Disconnected, so each setter only stores; nothing is sent until the open below. The
  // build-dependent options take the opposite of the probed value so that each one differs and is
  // written.
  o.SetAutoVacuum(avFull);
  o.SetCaseSensitiveLike(true);
  o.SetCountChanges(true);
  o.SetDefaultCacheSize(3000);
  o.SetCacheSize(4000);
  o.SetFullColumnNames(true);
  o.SetForeignKeys(!foreignKeys);
  o.SetJournalMode(jmTruncate);
  o.SetJournalSizeLimit(100000);
  o.SetMaxPageCount(100000);
  o.SetPageSize(8192);
  o.SetRecursiveTriggers(true);
  o.SetSecureDelete(!secureDelete);
  o.SetSynchronous(synchronous == syncOff ? syncNormal : syncOff);
  o.SetTemporaryStorage(tsMemory);
  o.SetTemporaryStorageDir(tempDir);
  o.SetLockingMode(lmExclusive);

  const auto onOff = [](bool b) { return std::string(b ? "ON" : "OFF"); };
  // A file with a table and 1024-byte pages, so 8192 differs from it and is sent.
  db.SetFDatabase(MakeDatabase("test.lb3", "PRAGMA page_size=1024; CREATE TABLE t(a)"));
  TraceNewConnections trace;
  db.Open();
  ASSERT_TRUE(db.Connected()) << LastError();
  // Expected in apply order: full_column_names ON goes with short_column_names OFF, avFull is sent
  // as 1 and tsMemory as 2, and the quote in the folder name is doubled, "it's temp" becoming
  // 'it''s temp'.
  EXPECT_EQ(PragmaWrites(), (Lines{
                                "PRAGMA auto_vacuum=1",
                                "PRAGMA case_sensitive_like = ON",
                                "PRAGMA count_changes = ON",
                                "PRAGMA default_cache_size=3000",
                                "PRAGMA cache_size=4000",
                                "PRAGMA full_column_names = ON",
                                "PRAGMA short_column_names = OFF",
                                "PRAGMA foreign_keys = " + onOff(!foreignKeys),
                                "PRAGMA journal_mode=TRUNCATE",
                                "PRAGMA journal_size_limit=100000",
                                "PRAGMA max_page_count=100000",
                                "PRAGMA page_size=8192",
                                "PRAGMA recursive_triggers = ON",
                                "PRAGMA secure_delete = " + onOff(!secureDelete),
                                "PRAGMA synchronous=" + std::to_string(synchronous == syncOff ? 1 : 0),
                                "PRAGMA temp_store=2",
                                "PRAGMA temp_store_directory='" + dir.File("it''s temp") + "'",
                                "PRAGMA locking_mode=EXCLUSIVE",
                            }));
  EXPECT_EQ(o.TemporaryStorageDir(), tempDir);
  EXPECT_EQ(o.JournalMode(), jmTruncate);
  EXPECT_EQ(o.CacheSize(), 4000);
  o.SetTemporaryStorageDir("");  // the folder is process-wide in SQLite: give it back

  // Connected again with the same options: only what the file does not keep
  // and the connection starts without is sent again.
  db.Close();
  // The trace object from the first open is still alive, so the reopened connection's writes are
  // recorded.
  ClearTrace();
  db.Open();
  const Lines again = PragmaWrites();
  // default_cache_size is kept in the file, so after the first open wrote 3000 the reopen finds it
  // equal and skips it; case_sensitive_like is not kept and goes out once more.
  EXPECT_EQ(std::count(again.begin(), again.end(), "PRAGMA default_cache_size=3000"), 0);
  EXPECT_EQ(std::count(again.begin(), again.end(), "PRAGMA case_sensitive_like = ON"), 1);
  // SQLite keeps the temporary folder for the whole process: still set.
  EXPECT_EQ(std::count(again.begin(), again.end(), "PRAGMA temp_store_directory='" + dir.File("it''s temp") + "'"), 0);
  // Cleared again at the end so later tests in the same process start without the folder.
  o.SetTemporaryStorageDir("");
}

TEST_F(OptionsTest, WithTheDefaultsTheConnectionEndsWithTheStoredValues) {
  TraceNewConnections trace;
  Connect();
  // Checked by substring so neither the name nor its value may appear in any write.
  for (const std::string& s : PragmaWrites())
    for (const char* unlisted : {"page_size", "max_page_count", "journal_size_limit", "temp_store_directory"})
      EXPECT_EQ(s.find(unlisted), std::string::npos) << s;
  const TLumbraDatabaseOptions& o = Options();
  EXPECT_EQ(o.AutoVacuum(), avNone);
  EXPECT_EQ(o.CacheSize(), 2000);
  EXPECT_EQ(o.DefaultCacheSize(), 2000);
  EXPECT_FALSE(o.CountChanges());
  EXPECT_FALSE(o.FullColumnNames());
  EXPECT_FALSE(o.ForeignKeys());
  EXPECT_EQ(o.JournalMode(), jmDelete);
  EXPECT_FALSE(o.RecursiveTriggers());
  EXPECT_FALSE(o.SecureDelete());
  EXPECT_EQ(o.Synchronous(), syncNormal);
  EXPECT_EQ(o.TemporaryStorage(), tsDefault);
  EXPECT_EQ(o.LockingMode(), lmNormal);
}

// Synchronous is changed from its default and two other modes are listed, yet none is sent because
// the overwrite mode is missing.
TEST_F(OptionsTest, ApplyNeedsOverwriteDatabaseFileSettings) {
  Options().SetApplyMode({amSynchronous, amSecureDelete, amDefaultCacheSize});
  Options().SetSynchronous(syncOff);
  TraceNewConnections trace;
  Connect();
  EXPECT_TRUE(PragmaWrites().empty());
}

TEST_F(OptionsTest, RefusedPragmaRaisesAndKeepsTheStoredValue) {
  ConnectPlain();
  const std::string missing = dir.File("no such folder");
  // rfind with position 0 tests for the prefix; code 1 is SQLite's generic error, and the stored
  // folder is left as before.
  EXPECT_EQ(RaisedBy([&] { Options().SetTemporaryStorageDir(missing); }).rfind("Db: 1: ", 0), 0u);
  db.Close();
  EXPECT_EQ(Options().TemporaryStorageDir(), "");

  // Refused while connecting: the open fails.
  Options().SetTemporaryStorageDir(missing);  // only stored
  Options().SetApplyMode({amOverwriteDatabaseFileSettings, amTemporaryStorageDir});
  EXPECT_EQ(RaisedBy([&] { db.Open(); }), LumbraMsg(msgDatabaseOpen));
  EXPECT_FALSE(db.Connected());
}
