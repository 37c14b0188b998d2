// The settings table "Lumbra__DbSettings" a database keeps in its own file:
// what a close writes (compared with what SQLite holds, cell by cell), what
// the next open reads back, the question about a damaged or foreign table and
// both answers, and files that cannot be written.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "DatabaseFixture.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"
#include "platform/Application.h"
#include "support/ForeignFiles.h"

namespace lumbra::test {
namespace {

constexpr const char* kCreateSql =
    "CREATE TABLE \"Lumbra__DbSettings\" (\"StorageVersion\" CBLOB, \"MainProperties\" CBLOB, "
    "\"TranslationRules\" CBLOB, \"CustomFieldDefs\" CBLOB)";

std::string ReadBytes(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lines alternating names and values, each followed by CR LF.
std::string Cell(const Lines& NamesAndValues) {
  std::string text;
  for (const std::string& l : NamesAndValues) text += l + "\r\n";
  return text;
}

// The main properties the defaults of a .lb3 file give.
const Lines kDefaultMainProperties = {"BooleanExtension", "1-0",
                                      "BooleanStorage",   "0",
                                      "DateFormat",       "YYYY-MM-DD",
                                      "DateStorage",      "0",
                                      "DateTimeFormat",   "YYYY-MM-DD hh:mm:ss.zzz",
                                      "DateTimeStorage",  "0",
                                      "DecimalSeparator", ".",
                                      "DefaultFieldType", "Unknown",
                                      "DetectionMode",    "0",
                                      "TimeFormat",       "hh:mm:ss",
                                      "TimeStorage",      "0"};

// Records the questions asked and answers them with Answer.
class Questions : public platform::HeadlessApplication {
 public:
  explicit Questions(int Answer) : FAnswer(Answer), FPrevious(platform::SetApplication(this)) {}
  ~Questions() override { platform::SetApplication(FPrevious); }
  int MessageDlg(const std::string& Msg, platform::TMsgDlgType DlgType, platform::TMsgDlgButtons Buttons,
                 int) override {
    Asked.push_back(Msg);
    Kinds.push_back(DlgType);
    ButtonSets.push_back(Buttons);
    return FAnswer;
  }
  Lines Asked;
  std::vector<platform::TMsgDlgType> Kinds;
  std::vector<platform::TMsgDlgButtons> ButtonSets;

 private:
  int FAnswer;
  platform::ApplicationServices* FPrevious;
};

class SettingsTableTest : public DatabaseTest {
 protected:
  // The four cells of the file's settings rows as SQLite holds them (NULL as
  // "<null>"), read through a connection of its own.
  std::vector<SqlRow> SettingsRows(const std::string& File) {
    SqliteFile f(File);
    return f.Rows("SELECT * FROM \"Lumbra__DbSettings\"");
  }
  bool HasSettingsTable(const std::string& File) {
    SqliteFile f(File);
    return f.Value("SELECT count(*) FROM sqlite_master WHERE name = 'Lumbra__DbSettings'") == "1";
  }
  // A file whose settings table holds one row with these cells.
  std::string FileWithSettings(const std::string& Name, const std::string& C0, const std::string& C1,
                               const std::string& C2 = "", const std::string& C3 = "") {
    const std::string file = MakeDatabase(Name, "CREATE TABLE t(a INTEGER, b TEXT)");
    SqliteFile f(file);
    f.Exec(std::string(kCreateSql) + ";");
    // Bound as text literals: quotes doubled.
    const auto lit = [](const std::string& s) { return "'" + QuoteDoubled(s) + "'"; };
    f.Exec("INSERT INTO \"Lumbra__DbSettings\" VALUES (" + lit(C0) + ", " + lit(C1) + ", " + lit(C2) + ", " + lit(C3) +
           ")");
    return file;
  }
  static std::string QuoteDoubled(const std::string& s) {
    std::string out;
    for (char c : s) {
      out += c;
      if (c == '\'') out += c;
    }
    return out;
  }
};

TEST_F(SettingsTableTest, OpenAndCloseWriteTheTableThatTheNextOpenReadsWithoutAQuestion) {
  Connect("s.lb3");
  const std::string file = db.Database();
  db.Close();

  // The table as other programs read it: its statement, one row, four text cells.
  {
    SqliteFile f(file);
    EXPECT_EQ(f.Value("SELECT sql FROM sqlite_master WHERE name = 'Lumbra__DbSettings'"), kCreateSql);
    EXPECT_EQ(f.Rows("SELECT typeof(StorageVersion), typeof(MainProperties), typeof(TranslationRules) FROM "
                     "\"Lumbra__DbSettings\""),
              (std::vector<SqlRow>{{"text", "text", "text"}}));
  }
  const std::vector<SqlRow> rows = SettingsRows(file);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "StorageVersion\r\n0.40\r\n");
  EXPECT_EQ(rows[0][1], Cell(kDefaultMainProperties));
  // Every active rule (the 22 presets here), six lines each, in list order.
  platform::StringList rules;
  rules.SetText(rows[0][2]);
  ASSERT_EQ(rules.Count(), 22 * 6);
  EXPECT_EQ(
      rows[0][2].substr(0, Cell({"DatatypeName", "widestring", "MappingMode", "4", "FieldType", "WideString",
                                 "DatatypeName", "string"})
                               .size()),
      Cell({"DatatypeName", "widestring", "MappingMode", "4", "FieldType", "WideString", "DatatypeName", "string"}));
  EXPECT_EQ(rules[22 * 6 - 1], "FixedChar");
  EXPECT_TRUE(rows[0][3] == "" || rows[0][3] == "<null>") << rows[0][3];  // no custom field definitions

  Questions questions(platform::mrYes);
  db.Open();
  ASSERT_TRUE(db.Connected());
  EXPECT_TRUE(questions.Asked.empty());
  EXPECT_EQ(db.DatatypeOptions().StorageVersion(), "0.40");
  db.Close();
  EXPECT_EQ(SettingsRows(file).size(), 1u);  // rewritten, not added
}

TEST_F(SettingsTableTest, ValuesChangedBeforeCloseComeBackAfterReopening) {
  // The same texts whatever the file's own text encoding.
  for (const char* encoding : {"UTF-8", "UTF-16le"}) {
    SCOPED_TRACE(encoding);
    const std::string file = MakeDatabase(std::string("s-") + encoding + ".lb3",
                                          std::string("PRAGMA encoding = '") + encoding + "'; CREATE TABLE t(a)");
    TLumbraDatabase writer;  // a database object of its own for each file
    // The guarded formats may change while the open does its own work.
    writer.OnAfterConnect = [](TLumbraDatabase& D) {
      D.DatatypeOptions().SetFDateFormat("DD.MM.YYYY");
      D.DatatypeOptions().SetFBooleanFormat("Ja-Nein,Não");
    };
    writer.SetFDatabase(file);
    writer.Open();
    ASSERT_TRUE(writer.Connected()) << writer.DatabaseError().LastErrorMsg();
    TLumbraDatabaseDataTypeOptions& o = writer.DatatypeOptions();
    o.SetDateStorage(asText);
    o.SetDateTimeStorage(dtsUnix);
    o.SetDecimalSeparator(u'\u00B7');  // not ASCII: stored as its UTF-8 text
    o.SetDefaultFieldType(ftWideString);
    o.CustomFieldDefs().Add(std::make_unique<TLumbraCustomFieldDef>("t", "a", ftLargeint, 0, 3));
    o.TranslationRules().Add(std::make_unique<TLumbraFieldTypeTranslationRule>("money", mmPartialNoCase, ftCurrency));
    writer.Close();

    const std::vector<SqlRow> rows = SettingsRows(file);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0][1].find("DateFormat\r\nDD.MM.YYYY\r\nDateStorage\r\n1\r\n"), std::string::npos);
    EXPECT_NE(rows[0][1].find("DecimalSeparator\r\n\xC2\xB7\r\n"), std::string::npos);
    EXPECT_EQ(rows[0][3], Cell({"TableName", "t", "FieldName", "a", "FieldType", "Largeint", "FieldSize", "0",
                                "FieldPrecision", "3"}));

    // Another database object, as another run of the program would be.
    TLumbraDatabase other;
    other.SetFDatabase(file);
    other.Open();
    ASSERT_TRUE(other.Connected());
    const TLumbraDatabaseDataTypeOptions& r = other.DatatypeOptions();
    EXPECT_EQ(r.DateFormat(), "DD.MM.YYYY");
    EXPECT_EQ(r.DatePattern(0).Position, 7);  // the patterns follow the format read
    EXPECT_EQ(r.BooleanFormat(), "Ja-Nein,Não");
    EXPECT_EQ(r.BooleanFalseValues().Count(), 2);
    EXPECT_EQ(r.DateStorage(), asText);
    EXPECT_EQ(r.DateTimeStorage(), dtsUnix);
    EXPECT_EQ(r.DecimalSeparator(), u'\u00B7');
    EXPECT_EQ(r.DefaultFieldType(), ftWideString);
    ASSERT_EQ(r.TranslationRules().Count(), 23);  // the presets, then the stored customized rule
    EXPECT_EQ(r.TranslationRules().Items(22)->DatatypeName(), "money");
    EXPECT_EQ(r.TranslationRules().Items(22)->MappingMode(), mmPartialNoCase);
    ASSERT_EQ(r.CustomFieldDefs().Count(), 1);
    // The custom field definition read back is applied to the schema read after it.
    EXPECT_EQ(other.TableDefs().FindFieldDef("t", "a")->DataType(), ftLargeint);
    EXPECT_EQ(other.TableDefs().FindFieldDef("t", "a")->Precision(), 3);
    other.Close();
  }
}

TEST_F(SettingsTableTest, StoredRulesEqualToAPresetAreNotAddedTwiceOthersFollowThePresets) {
  const std::string file =
      FileWithSettings("r.lb3", Cell({"StorageVersion", "0.40"}), Cell(kDefaultMainProperties),
                       Cell({"DatatypeName", "INTEGER", "MappingMode", "4", "FieldType", "Integer",     // a preset
                             "DatatypeName", "integer", "MappingMode", "4", "FieldType", "Largeint",    // another type
                             "DatatypeName", "integer", "MappingMode", "1", "FieldType", "Integer"}));  // another mode
  Questions questions(platform::mrNo);
  db.SetFDatabase(file);
  db.Open();
  ASSERT_TRUE(db.Connected());
  EXPECT_TRUE(questions.Asked.empty());
  const TLumbraFieldTypesTranslationRules& rules = db.DatatypeOptions().TranslationRules();
  ASSERT_EQ(rules.Count(), 24);
  EXPECT_EQ(rules.Items(22)->FieldType(), ftLargeint);
  EXPECT_EQ(rules.Items(23)->MappingMode(), mmExactNoCase);
  // Appended after the presets, the rule never wins over the preset "integer".
  EXPECT_EQ(db.TableDefs().FindFieldDef("t", "a")->DataType(), ftInteger);
}

TEST_F(SettingsTableTest, DamagedOrForeignTableAsksOnceAndEitherAnswerLetsWorkGoOn) {
  const std::string version = Cell({"StorageVersion", "0.40"});
  const struct {
    const char* Case;
    std::string C0, C1, C2, C3;
  } cases[] = {
      {"another version", Cell({"StorageVersion", "0.39"}), Cell(kDefaultMainProperties), "", ""},
      {"no version lines", "", Cell(kDefaultMainProperties), "", ""},
      {"no MainProperties text", version, "", "", ""},
      {"a storage ordinal that is no integer", version, Cell({"BooleanExtension", "1-0", "BooleanStorage", "x"}), "",
       ""},
      {"a storage ordinal out of range", version, Cell({"BooleanExtension", "1-0", "BooleanStorage", "7"}), "", ""},
      {"an empty decimal separator", version,
       [] {
         Lines l = kDefaultMainProperties;
         l[13] = "";
         return Cell(l);
       }(),
       "", ""},
      {"a rule cut short", version, Cell(kDefaultMainProperties), Cell({"DatatypeName", "money", "MappingMode"}), ""},
      {"a field size that is no integer", version, Cell(kDefaultMainProperties), "",
       Cell({"TableName", "t", "FieldName", "a", "FieldType", "Integer", "FieldSize", "ten", "FieldPrecision", "0"})},
  };
  for (const auto& c : cases) {
    for (const int answer : {platform::mrNo, platform::mrYes}) {
      SCOPED_TRACE(std::string(c.Case) + (answer == platform::mrYes ? ", Yes" : ", No"));
      const std::string file = FileWithSettings("d.lb3", c.C0, c.C1, c.C2, c.C3);
      Questions questions(answer);
      db.SetFDatabase(file);
      EXPECT_NO_THROW(db.Open());
      ASSERT_TRUE(db.Connected());
      EXPECT_NE(db.TableDefs().FindTable("t"), nullptr);  // the schema was read
      ASSERT_EQ(questions.Asked, Lines{LumbraMsg(msgDataTypeOptionsLoadFromDatabase)});
      EXPECT_EQ(questions.Kinds[0], platform::mtWarning);
      EXPECT_EQ(questions.ButtonSets[0], (platform::TMsgDlgButtons{platform::mbYes, platform::mbNo}));
      EXPECT_EQ(LastError(), LumbraMsg(msgDataTypeOptionsLoadFromDatabase));  // recorded too
      EXPECT_EQ(HasSettingsTable(file), answer == platform::mrNo);
      db.Close();
      // Closing writes the table again (a new one after Yes).
      const std::vector<SqlRow> rows = SettingsRows(file);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0][0], version);
      EXPECT_EQ(rows[0][1], Cell(kDefaultMainProperties));
      std::filesystem::remove(file);
    }
  }
}

TEST_F(SettingsTableTest, WhatWasReadBeforeTheDamageStaysApplied) {
  const std::string file = FileWithSettings(
      "p.lb3", Cell({"StorageVersion", "0.40"}),
      [] {
        Lines l = kDefaultMainProperties;
        l[5] = "MM/DD/YYYY";
        return Cell(l);
      }(),
      Cell({"DatatypeName", "money", "MappingMode", "nine", "FieldType", "Currency"}));
  Questions questions(platform::mrNo);
  db.SetFDatabase(file);
  db.Open();
  ASSERT_TRUE(db.Connected());
  EXPECT_EQ(questions.Asked.size(), 1u);
  EXPECT_EQ(db.DatatypeOptions().DateFormat(), "MM/DD/YYYY");
  EXPECT_EQ(db.DatatypeOptions().TranslationRules().Count(), 22);
}

TEST_F(SettingsTableTest, TheApplicationsOwnTableRefreshReadsTheTableToo) {
  const std::string file = FileWithSettings("a.lb3", Cell({"StorageVersion", "0.40"}), Cell(kDefaultMainProperties));
  Questions questions(platform::mrNo);
  db.SetFDatabase(file);
  db.Open();
  ASSERT_TRUE(db.Connected());
  // Another program changes the stored format meanwhile.
  {
    Lines l = kDefaultMainProperties;
    l[5] = "DD/MM/YYYY";
    SqliteFile f(file);
    f.Exec("UPDATE \"Lumbra__DbSettings\" SET MainProperties = '" + Cell(l) + "'");
  }
  // Formats the application may not change while connected are still read.
  EXPECT_THROW(db.DatatypeOptions().SetFDateFormat("YYYY"), platform::EDatabaseError);
  db.TableDefs().Refresh();
  EXPECT_TRUE(questions.Asked.empty());
  EXPECT_EQ(db.DatatypeOptions().DateFormat(), "DD/MM/YYYY");
  EXPECT_THROW(db.DatatypeOptions().SetFDateFormat("YYYY"), platform::EDatabaseError);  // and guarded again
}

TEST_F(SettingsTableTest, HeadlessRunAnswersWithTheApplicationsDefault) {
  for (const auto answer : {platform::mrNo, platform::mrYes}) {
    SCOPED_TRACE(answer);
    const std::string file = FileWithSettings("h.lb3", Cell({"StorageVersion", "0.1"}), "");
    platform::Headless().SetQuestionAnswer(answer);
    db.SetFDatabase(file);
    db.Open();
    ASSERT_TRUE(db.Connected());
    EXPECT_EQ(HasSettingsTable(file), answer == platform::mrNo);  // No keeps the table
    db.Close();
    std::filesystem::remove(file);
  }
  platform::Headless().SetQuestionAnswer(platform::mrNo);
}

TEST_F(SettingsTableTest, ReadOnlyFilesOpenReadAndCloseUnchanged) {
  // A file with the table (holding other values than this database's) and
  // one without it; both would be written by a close if they could be.
  const std::string withTable =
      FileWithSettings("ro1.lb3", Cell({"StorageVersion", "0.40"}), Cell(kDefaultMainProperties));
  {
    SqliteFile f(withTable);
    f.Exec("INSERT INTO t VALUES (1, 'one')");
  }
  const std::string withoutTable =
      MakeDatabase("ro2.lb3", "CREATE TABLE t(a INTEGER, b TEXT); INSERT INTO t VALUES (1, 'one');");
  const std::string notSaved =
      platform::Format(LumbraMsg(msgSettingsTableNotSaved), {"attempt to write a readonly database"});

  const auto openReadClose = [&](const std::string& File) {
    db.SetFDatabase(File);
    db.Open();
    ASSERT_TRUE(db.Connected()) << LastError();
    db.DatatypeOptions().SetDateStorage(asText);  // differs from what the file holds
    EXPECT_EQ(Query("SELECT b FROM t"), Lines{"one"});
    EXPECT_NO_THROW(db.Close());
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(db.GetEngine().ConnectionHandle(), nullptr);  // nothing left open
    EXPECT_EQ(LastError(), notSaved);
  };
  for (const std::string& file : {withTable, withoutTable}) {
    SCOPED_TRACE(file);
    const std::string before = ReadBytes(file);
    {
      // Mode 0444 for a process the modes stop: SQLite opens the file with
      // its read-only flag.
      ReadOnlyFile readOnly(file);
      openReadClose(file);
    }
    EXPECT_EQ(ReadBytes(file), before);
    // Mode 0444 for this process as it is (which may be one the modes do
    // not stop): still never written.
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    openReadClose(file);
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    EXPECT_EQ(ReadBytes(file), before);
  }
}

TEST_F(SettingsTableTest, AWriteSqliteRefusesIsNotedAndTheCloseEndsNormally) {
  // SQLite answers the save itself: a connection the application made
  // read-only, a file that has no room left.
  const struct {
    const char* Case;
    const char* Sql;
    const char* Answer;
    int Code;
  } cases[] = {
      {"read-only connection", "PRAGMA query_only = ON;", "attempt to write a readonly database", 8},
      {"full", "PRAGMA max_page_count = 2;", "database or disk is full", 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    Connect(std::string("q") + c.Case + ".lb3");
    const std::string file = db.Database();
    const std::string before = ReadBytes(file);
    db.GetEngine().ExecSQL(c.Sql);
    db.DatabaseError().SetLogErrors(true);
    EXPECT_NO_THROW(db.Close());
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(db.GetEngine().ConnectionHandle(), nullptr);  // nothing left open
    EXPECT_EQ(LastError(), platform::Format(LumbraMsg(msgSettingsTableNotSaved), {c.Answer}));
    // The note is in the log the close leaves.
    const platform::StringList& log = db.DatabaseError().ErrorStringList();
    ASSERT_EQ(log.Count(), 5);
    EXPECT_EQ(log[1], "    Message : " + LastError());
    EXPECT_EQ(log[2], "    Error code : " + std::to_string(c.Code));
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_FALSE(HasSettingsTable(file));
    db.DatabaseError().SetLogErrors(false);
  }
}

TEST_F(SettingsTableTest, OtherSaveFailuresArePassedOnAfterTheCloseCompleted) {
  Connect("b.lb3");
  const std::string file = db.Database();
  SqliteFile holder(file);
  holder.Exec("BEGIN IMMEDIATE;");  // another connection holds the write lock
  try {
    db.Close();
    ADD_FAILURE() << "the busy save was not reported";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_EQ(e.SqliteCode & 0xFF, 5) << e.what();  // SQLITE_BUSY
  }
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(db.GetEngine().ConnectionHandle(), nullptr);
  holder.Exec("ROLLBACK;");
  holder.Close();
  // Nothing of the failed save is in the file; the next close writes it.
  EXPECT_FALSE(HasSettingsTable(file));
  TLumbraDatabase next;
  next.SetFDatabase(file);
  next.Open();
  ASSERT_TRUE(next.Connected());
  next.Close();
  EXPECT_EQ(SettingsRows(file).size(), 1u);
}

TEST_F(SettingsTableTest, SaveOnADisconnectedDatabaseConnectsForTheWriteOnly) {
  const std::string file = MakeDatabase("c.lb3");
  db.SetFDatabase(file);
  db.SetReadOnly(true);
  db.DatatypeOptions().SaveToDatabase({soCustomProperties});
  EXPECT_FALSE(db.Connected());
  EXPECT_TRUE(db.ReadOnly());
  EXPECT_EQ(LibraryLoadCount, 0);
  const std::vector<SqlRow> rows = SettingsRows(file);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "StorageVersion\r\n0.40\r\n");
  EXPECT_NE(rows[0][1], "<null>");
}

TEST_F(SettingsTableTest, TheCloseWritesTheMainFilesTableNotAnAttachedFilesOne) {
  // The attached file has a settings table and the main file none: the close
  // creates the main file's own and leaves the attached one as it was.
  const std::string other = FileWithSettings("other.lb3", "StorageVersion\r\n0.40\r\n", "");
  const std::vector<SqlRow> before = SettingsRows(other);
  const std::string file = MakeDatabase("main.lb3", "CREATE TABLE t(a INTEGER)");
  SqliteFile(file).Exec("DROP TABLE IF EXISTS \"Lumbra__DbSettings\"");
  ASSERT_FALSE(HasSettingsTable(file));
  db.SetFDatabase(file);
  db.Open();
  ASSERT_TRUE(db.Connected());
  ASSERT_TRUE(db.AttachDatabase(other, "o"));
  db.Close();
  EXPECT_TRUE(HasSettingsTable(file));
  EXPECT_EQ(SettingsRows(file).size(), 1u);
  EXPECT_EQ(SettingsRows(other), before);
}

}  // namespace
}  // namespace lumbra::test
