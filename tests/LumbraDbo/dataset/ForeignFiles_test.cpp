// Files that other programs made, opened through the dataset with the
// presets of a plain ".db" file: every table opens (or says why it cannot),
// takes a new row where SQLite lets it, and what SQLite then holds is what
// the dataset wrote. Also the reasons an open or a write gives, names as
// SQLite matches them, read-only files, values a date stored as text cannot
// hold, and a dataset streamed as active.
#include "support/ForeignFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/database/LumbraDatabaseOptions.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"
#include "LumbraErrorLang.h"
#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "platform/Variant.h"
#include "platform/db/FieldClasses.h"
#include "support/TempDir.h"

using namespace lumbra;
using lumbra::test::ForeignTable;
using lumbra::test::SqliteFile;
using platform::TField;

namespace {

class ForeignFilesTest : public ::testing::Test {
 protected:
  ForeignFilesTest() {
    db.SetName("Db");
    ds.SetName("Ds");
    ds.SetFDatabase(&db);
  }
  void TearDown() override {
    ds.Close();
    db.Close();
  }

  // A ".db" file (no type of its own: the generic presets) made with Sql.
  std::string Make(const std::string& Sql) { return test::MakeDatabaseFile(dir.File("other.db"), Sql); }
  void Connect(const std::string& File) {
    db.SetFDatabase(File);
    db.Open();
    ASSERT_TRUE(db.Connected()) << db.DatabaseError().LastErrorMsg();
  }
  void OpenTable(const std::string& Table) {
    ds.SetFDatasetName(Table);
    ds.Open();
  }
  TField& F(const std::string& Name) { return *ds.FieldByName(Name); }

  test::TempDir dir;
  TLumbraDatabase db;
  TLumbraDataset ds;
};

// What a test assigns to a field of each type, and what SQLite then holds
// (typeof, then the value as SQLite's text).
struct Sample {
  std::string Type;
  std::string Text;
};

Sample Assign(TField& Field, int Index) {
  switch (Field.DataType()) {
    case ftString:
    case ftWideString:
      Field.SetAsString("v" + std::to_string(Index) + " ü");
      return {"text", "v" + std::to_string(Index) + " ü"};
    case ftLargeint:
    case ftInteger:
    case ftSmallint:
      Field.SetAsLargeInt(1000 + Index);
      return {"integer", std::to_string(1000 + Index)};
    case ftFloat:
      Field.SetAsFloat(Index + 0.25);
      return {"real", std::to_string(Index) + ".25"};
    default:
      return {"null", "<null>"};  // left unassigned: a blob travels through blob streams
  }
}

std::string Quoted(const std::string& Name) { return "\"" + Name + "\""; }

}  // namespace

TEST_F(ForeignFilesTest, EveryTableOpensAndTakesARowWhereSqliteLetsIt) {
  for (const ForeignTable& c : test::ForeignTables()) {
    SCOPED_TRACE(c.Name);
    const std::string file = dir.File(std::string(c.Name) + ".db");
    test::MakeDatabaseFile(file, c.Sql);
    db.SetFDatabase(file);
    db.Open();
    ASSERT_TRUE(db.Connected()) << db.DatabaseError().LastErrorMsg();
    ds.SetFDatasetName(c.Table);
    try {
      ds.Open();
    } catch (const platform::EDatabaseError& e) {
      FAIL() << e.what() << "\n" << e.Cause();
    }
    ASSERT_TRUE(ds.Active());
    for (int i = 0; i < ds.FieldCount(); ++i) EXPECT_NE(ds.Fields()[i]->DataType(), ftUnknown) << i;

    if (!c.Writable) {
      try {
        ds.Append();
        ADD_FAILURE() << "a table that cannot take rows offered an insert";
      } catch (const platform::EDatabaseError& e) {
        EXPECT_EQ(std::string(e.what()), "Ds: Cannot modify a read-only dataset");
        EXPECT_EQ(e.Reason, "TLumbraDataset : The table " + std::string(c.Table) +
                                " has no rowid (WITHOUT ROWID): its rows can be read, not written.");
      }
    } else {
      const int before = ds.RecordCount();
      ds.Append();
      std::vector<std::pair<std::string, Sample>> assigned;
      for (int i = 0; i < ds.FieldCount(); ++i) {
        TField& f = *ds.Fields()[i];
        if (f.ReadOnly() || (f.DataType() == ftLargeint && f.FieldName() == "id")) continue;  // read-only or the rowid
        assigned.emplace_back(f.FieldName(), Assign(f, i));
      }
      ASSERT_NO_THROW(ds.Post());
      EXPECT_EQ(ds.RecordCount(), before + 1);
      db.Close();

      SqliteFile sqlite(file);
      for (const auto& [name, sample] : assigned) {
        SCOPED_TRACE(name);
        const std::vector<test::SqlRow> rows = sqlite.Rows("SELECT typeof(" + Quoted(name) + "), " + Quoted(name) +
                                                           " FROM " + Quoted(c.Table) + " ORDER BY rowid DESC LIMIT 1");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], (test::SqlRow{sample.Type, sample.Text}));
      }
      EXPECT_EQ(sqlite.Value("SELECT count(*) FROM " + Quoted(c.Table)), std::to_string(before + 1));
    }
    ds.Close();
    db.Close();
  }
}

TEST_F(ForeignFilesTest, UntypedColumnsTakeTheirAffinityWhileTheSchemaKeepsTheRules) {
  Connect(
      Make("CREATE TABLE t(a TEXT, b REAL, c INT, d, e VARCHAR(20), f NUMERIC(10,2), g DECIMAL, h CLOB, "
           "i DOUBLE, j POINT, k INTEGER, l BOOLEAN)"));
  OpenTable("t");
  const struct {
    const char* Name;
    TFieldType Type;
    int Size;
  } expected[] = {{"a", ftWideString, 50}, {"b", ftFloat, 0},    {"c", ftLargeint, 0}, {"d", ftBlob, 0},
                  {"e", ftWideString, 20}, {"f", ftFloat, 0},    {"g", ftFloat, 0},    {"h", ftWideString, 50},
                  {"i", ftFloat, 0},       {"j", ftLargeint, 0},  // POINT holds INT: INTEGER affinity, as SQLite
                  {"k", ftLargeint, 0},    {"l", ftBoolean, 0}};  // typed by the rules (k as 64 bits, as stored)
  for (const auto& e : expected) {
    SCOPED_TRACE(e.Name);
    EXPECT_EQ(int(F(e.Name).DataType()), int(e.Type));
    if (e.Size) {
      EXPECT_EQ(F(e.Name).Size(), e.Size);
    }
  }
  // The schema collections still report what the rules decided.
  EXPECT_EQ(db.TableDefs().FindFieldDef("t", "a")->DataType(), ftUnknown);
  EXPECT_EQ(db.TableDefs().FindFieldDef("t", "k")->DataType(), ftInteger);

  // With 8-bit texts the TEXT affinity gives 8-bit strings.
  ds.Close();
  db.Close();
  db.DatatypeOptions().SetFUnicodeEncoding(ueUTF8);
  Connect(dir.File("other.db"));
  OpenTable("t");
  EXPECT_EQ(F("a").DataType(), ftString);
  EXPECT_EQ(F("c").DataType(), ftLargeint);
}

// A column declared without a type keeps what it is given, as SQLite does: a
// text set through the field's AsString goes in as TEXT (in a UTF-16 file its
// bytes as a blob would read as other characters), bytes as a BLOB, bytes no
// text can hold unchanged stay a blob. A column declared BLOB takes bytes.
TEST_F(ForeignFilesTest, ATextGivenToAnUntypedColumnIsStoredAsText) {
  for (const char* encoding : {"UTF-16le", "UTF-8"}) {
    SCOPED_TRACE(encoding);
    const std::string file = dir.File(std::string(encoding) + ".db");
    test::MakeDatabaseFile(file, std::string("PRAGMA encoding = '") + encoding +
                                     "'; CREATE TABLE t(id INTEGER PRIMARY KEY, d, e BLOB);"
                                     "INSERT INTO t VALUES (1, 'old', x'00');");
    Connect(file);
    OpenTable("t");
    ASSERT_EQ(F("d").DataType(), ftBlob);
    EXPECT_EQ(F("d").AsString(), "old");  // a text read into the blob field: its UTF-8

    const struct {
      const char* What;
      void (*Set)(TField&);
      const char* Type;
      const char* Value;  // as SQLite holds it: a text, or a blob's hex
    } cases[] = {
        {"AsString", [](TField& f) { f.SetAsString("20 \xc3\xbc"); }, "text", "20 \xc3\xbc"},
        {"AsVariant of a string", [](TField& f) { f.SetAsVariant(platform::Variant(std::string("v"))); }, "text", "v"},
        {"AsBytes", [](TField& f) { f.SetAsBytes({0x32, 0x30}); }, "blob", "3230"},
        {"AsString not UTF-8", [](TField& f) { f.SetAsString(std::string("\xff\xfe", 2)); }, "blob", "FFFE"},
        {"AsString with a zero", [](TField& f) { f.SetAsString(std::string("a\0b", 3)); }, "blob", "610062"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.What);
      // Inserted, and written over the old row by an UPDATE.
      ds.Append();
      c.Set(F("d"));
      F("e").SetAsString("20");
      ds.Post();
      const std::string id = F("id").AsString();
      ASSERT_TRUE(ds.Locate("id", platform::Variant(std::int64_t{1}), {}));
      ds.Edit();
      c.Set(F("d"));
      ds.Post();
      SqliteFile sqlite(file);
      for (const std::string& row : {id, std::string("1")}) {
        EXPECT_EQ(sqlite.Rows("SELECT typeof(d), CASE typeof(d) WHEN 'blob' THEN hex(d) ELSE d END FROM t "
                              "WHERE id = " + row),
                  (std::vector<test::SqlRow>{{c.Type, c.Value}}))
            << row;
      }
      EXPECT_EQ(sqlite.Rows("SELECT typeof(e), hex(e) FROM t WHERE id = " + id),
                (std::vector<test::SqlRow>{{"blob", "3230"}}));
    }
    // A later write of bytes (a blob stream) makes the value a blob again.
    ds.Edit();
    F("d").SetAsString("text");
    {
      std::unique_ptr<platform::TStream> stream = ds.CreateBlobStream(&F("d"), platform::bmWrite);
      stream->WriteBuffer("xy", 2);
    }
    ds.Post();
    {
      SqliteFile sqlite(file);
      EXPECT_EQ(sqlite.Value("SELECT typeof(d) || hex(d) FROM t WHERE id = 1"), "blob7879");
    }
    ds.Close();
    db.Close();
  }
}

TEST_F(ForeignFilesTest, GeneratedColumnsAreReadNeverWritten) {
  Connect(
      Make("CREATE TABLE t(a INT, b INT GENERATED ALWAYS AS (a * 2) STORED, c TEXT AS (a || 'x'));"
           "INSERT INTO t(a) VALUES (3);"));
  OpenTable("t");
  EXPECT_EQ(F("b").AsLargeInt(), 6);
  EXPECT_EQ(F("c").AsString(), "3x");
  EXPECT_TRUE(F("b").ReadOnly());
  EXPECT_TRUE(F("c").ReadOnly());
  EXPECT_FALSE(F("a").ReadOnly());
  EXPECT_TRUE(db.TableDefs().FindFieldDef("t", "b")->Generated());

  ds.Edit();
  EXPECT_THROW(F("b").SetAsLargeInt(1), platform::EDatabaseError);
  F("a").SetAsLargeInt(5);
  ds.Post();
  ds.Append();
  F("a").SetAsLargeInt(7);
  ds.Post();
  ds.Refresh();
  SqliteFile sqlite(dir.File("other.db"));
  EXPECT_EQ(sqlite.Rows("SELECT a, b, c FROM t ORDER BY rowid"),
            (std::vector<test::SqlRow>{{"5", "10", "5x"}, {"7", "14", "7x"}}));
}

TEST_F(ForeignFilesTest, HiddenColumnsOfAVirtualTableAreReadNeverWritten) {
  Connect(Make("CREATE VIRTUAL TABLE v USING fts5(a, b); INSERT INTO v VALUES ('x', 'y');"));
  EXPECT_FALSE(db.TableDefs().FindFieldDef("v", "a")->Generated());
  EXPECT_TRUE(db.TableDefs().FindFieldDef("v", "rank")->Generated());
  ds.SetSQLText("SELECT a, b, rank FROM v");
  ds.Open();
  EXPECT_TRUE(F("rank").ReadOnly());
  EXPECT_FALSE(F("a").ReadOnly());
  ds.Append();
  ds.Post();
  EXPECT_EQ(ds.SQLSelectStmt().TableDefs().Items(0)->InsertStmtText(),
            "INSERT INTO \"v\" (\"a\", \"b\") VALUES (:val_0, :val_1);");
  ds.Close();
  db.Close();
  SqliteFile sqlite(dir.File("other.db"));
  EXPECT_EQ(sqlite.Value("SELECT count(*) FROM v"), "2");
}

TEST_F(ForeignFilesTest, NamesAreMatchedAsSqliteMatchesThem) {
  Connect(
      Make("CREATE TABLE \"Äbc\"(x TEXT); CREATE TABLE \"äbc\"(x TEXT);"
           "INSERT INTO \"Äbc\" VALUES ('upper'); INSERT INTO \"äbc\" VALUES ('lower');"));
  // An exact name wins; only ASCII letters are folded.
  EXPECT_EQ(db.TableDefs().FindTable("äbc")->TableName(), "äbc");
  EXPECT_EQ(db.TableDefs().FindTable("Äbc")->TableName(), "Äbc");
  EXPECT_EQ(db.TableDefs().FindTable("ÄBC")->TableName(), "Äbc");
  EXPECT_EQ(db.TableDefs().FindTable("äBC")->TableName(), "äbc");
  EXPECT_EQ(db.TableDefs().FindTable("ABC"), nullptr);

  OpenTable("äbc");
  EXPECT_EQ(F("x").AsString(), "lower");
  ds.EmptyTable();
  ds.Append();
  F("x").SetAsString("new");
  ds.Post();
  ds.Close();
  db.TableDefs().EmptyTable("ÄBC");
  db.Close();

  SqliteFile sqlite(dir.File("other.db"));
  EXPECT_EQ(sqlite.Value("SELECT group_concat(x) FROM \"äbc\""), "new");
  EXPECT_EQ(sqlite.Value("SELECT count(*) FROM \"Äbc\""), "0");
}

TEST_F(ForeignFilesTest, AFailedOpenCarriesItsCause) {
  Connect(Make("CREATE TABLE t(a TEXT)"));
  ds.SetFDatasetName("t");
  {
    SqliteFile other(dir.File("other.db"));
    other.Exec("DROP TABLE t");  // behind the schema's back
  }
  try {
    ds.Open();
    ADD_FAILURE() << "opened";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Ds: TLumbraDataset.InternalOpen : Cannot Open Dataset.");
    EXPECT_EQ(e.SqliteCode, 1);
    EXPECT_EQ(e.SqliteMessage, "no such table: t");
    EXPECT_EQ(e.Cause().rfind("no such table: t (SQLite error 1)\n", 0), 0u) << e.Cause();
    EXPECT_NE(e.Reason.find("Unable to execute SQL query"), std::string::npos) << e.Reason;
  }
  EXPECT_FALSE(ds.Active());

  // A table made behind the schema's back: no field definition for its
  // column, which is the platform's reason, not SQLite's.
  {
    SqliteFile other(dir.File("other.db"));
    other.Exec("CREATE TABLE later(x TEXT)");
  }
  ds.SetSQLText("SELECT x FROM later");
  try {
    ds.Open();
    ADD_FAILURE() << "opened";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Ds: TLumbraDataset.InternalOpen : Cannot Open Dataset.");
    EXPECT_EQ(e.SqliteCode, 0);
    EXPECT_EQ(e.Cause(), "Ds: " + LumbraMsg(msgDatasetInitFieldDefs));
  }
}

TEST_F(ForeignFilesTest, AReadOnlyFileOpensReadsAndRefusesWritesWithSqlitesAnswer) {
  const std::string file = Make("CREATE TABLE t(a TEXT); INSERT INTO t VALUES ('kept');");
  std::string before;
  {
    SqliteFile sqlite(file);
    before = sqlite.Value("PRAGMA default_cache_size");
  }
  {
    test::ReadOnlyFile readOnly(file);
    // Two writes that need the file: skipped and recorded.
    db.Options().SetDefaultCacheSize(std::stoi(before) + 100);
    db.Options().SetApplyMode(db.Options().ApplyMode().Include(amPageSize));
    db.Options().SetPageSize(8192);
    db.Options().SetLogErrors(true);
    Connect(file);
    std::vector<std::string> recorded;
    for (int i = 0; i < db.DatabaseError().ErrorStringList().Count(); ++i)
      if (db.DatabaseError().ErrorStringList()[i].find("Message : ") != std::string::npos)
        recorded.push_back(db.DatabaseError().ErrorStringList()[i]);
    const std::string skipped = "    Message : TLumbraDatabaseOptions.Apply : The database file is read-only; PRAGMA ";
    EXPECT_EQ(recorded, (std::vector<std::string>{skipped + "default_cache_size was not written.",
                                                  skipped + "page_size was not written."}));
    OpenTable("t");
    EXPECT_EQ(F("a").AsString(), "kept");
    ds.Append();
    F("a").SetAsString("new");
    try {
      ds.Post();
      ADD_FAILURE() << "posted";
    } catch (const platform::EDatabaseError& e) {
      EXPECT_EQ(e.SqliteCode & 0xFF, 8);
      EXPECT_EQ(e.SqliteMessage, "attempt to write a readonly database");
    }
    ds.Cancel();
    ds.Close();
    db.Close();
  }
  SqliteFile sqlite(file);
  EXPECT_EQ(sqlite.Value("SELECT group_concat(a) FROM t"), "kept");
  EXPECT_EQ(sqlite.Value("PRAGMA default_cache_size"), before);
  EXPECT_EQ(sqlite.Value("PRAGMA page_size"), "4096");
}

TEST_F(ForeignFilesTest, ADateTheTextFormCannotHoldIsRefusedOnAssignment) {
  Connect(Make("CREATE TABLE t(d DATETIME, e DATE)"));
  db.DatatypeOptions().SetDateTimeStorage(dtsText);
  db.DatatypeOptions().SetDateStorage(asText);
  OpenTable("t");
  ds.Append();
  for (const double days : {1.7e12, 5e6, -700000.0}) {
    SCOPED_TRACE(days);
    EXPECT_THROW(F("d").SetAsDateTime(days), platform::EConvertError);
    EXPECT_THROW(F("e").SetAsDateTime(days), platform::EConvertError);
    EXPECT_TRUE(F("d").IsNull());
    EXPECT_TRUE(F("e").IsNull());
  }
  F("d").SetAsDateTime(46000.5);  // 2025-12-09 12:00
  F("e").SetAsDateTime(2958465);  // 9999-12-31, the last day the text form holds
  ds.Post();
  db.Close();
  SqliteFile sqlite(dir.File("other.db"));
  const std::vector<test::SqlRow> rows = sqlite.Rows("SELECT d, e FROM t");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].substr(0, 10), "2025-12-09");
  EXPECT_EQ(rows[0][1].substr(0, 10), "9999-12-31");
}

TEST_F(ForeignFilesTest, ADayNumberBeyondTheRecordFormIsRefusedWhateverTheStorage) {
  Connect(Make("CREATE TABLE t(d DATETIME)"));
  db.DatatypeOptions().SetDateTimeStorage(dtsDateTime);
  OpenTable("t");
  ds.Append();
  EXPECT_THROW(F("d").SetAsDateTime(1.7e12), platform::EConvertError);
  EXPECT_TRUE(F("d").IsNull());
  F("d").SetAsDateTime(5e6);  // a float holds it
  EXPECT_FALSE(F("d").IsNull());
  ds.Cancel();
}

namespace {

class RecordingApplication : public platform::HeadlessApplication {
 public:
  RecordingApplication() : FPrevious(platform::SetApplication(this)) {}
  ~RecordingApplication() override { platform::SetApplication(FPrevious); }
  void ShowException(const std::exception& E) override { Shown.push_back(E.what()); }
  std::vector<std::string> Shown;

 private:
  platform::ApplicationServices* FPrevious;
};

}  // namespace

TEST_F(ForeignFilesTest, ADatasetStreamedAsActiveOpensAfterLoading) {
  const std::string file = Make("CREATE TABLE t(a TEXT); INSERT INTO t VALUES ('row');");
  RecordingApplication app;
  // As a form file sets them: the database first, Active before the name.
  for (const bool byName : {true, false}) {
    SCOPED_TRACE(byName);
    db.BeginLoading();
    ds.BeginLoading();
    db.SetFDatabase(file);
    db.SetConnected(true);
    ds.SetActive(true);
    if (byName)
      ds.SetFDatasetName("t");
    else
      ds.SetSQLText("SELECT a FROM t");
    db.Loaded();
    ds.Loaded();
    ASSERT_TRUE(ds.Active()) << (app.Shown.empty() ? "" : app.Shown.back());
    EXPECT_EQ(F("a").AsString(), "row");
    ds.Close();
    db.Close();
    ds.SetFDatasetName("");
    ds.SetSQLText("");
  }
  EXPECT_TRUE(app.Shown.empty());

  // One that cannot open says why, through the application's error display.
  db.BeginLoading();
  ds.BeginLoading();
  db.SetFDatabase(file);
  db.SetConnected(true);
  ds.SetActive(true);
  ds.SetSQLText("SELECT * FROM missing");
  db.Loaded();
  ds.Loaded();
  EXPECT_FALSE(ds.Active());
  ASSERT_FALSE(app.Shown.empty());
  EXPECT_EQ(app.Shown.back(), "Ds: TLumbraDataset.InternalOpen : Cannot Open Dataset.");
}
