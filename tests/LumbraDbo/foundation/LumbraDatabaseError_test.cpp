// The error object: the four verbose levels, the last error, the five-line
// log entries, a report naming a dataset, the message dialog and saving.
#include "LumbraDbo/foundation/LumbraDatabaseError.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/database/LumbraDatabaseOptions.h"
#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "support/TempDir.h"

using namespace lumbra;
using platform::EAbort;
using platform::EDatabaseError;

namespace {

// Each test gets a fresh TLumbraDatabase named "Db", so any EDatabaseError raised against it reads
// "Db: " followed by the message, as the checks below expect.
class ErrorTest : public ::testing::Test {
 protected:
  ErrorTest() { db.SetName("Db"); }
  TLumbraDatabaseError& Errors() { return db.DatabaseError(); }
  // The error log as a plain vector, so a whole log can be compared with one EXPECT_EQ.
  std::vector<std::string> Lines() { return Errors().ErrorStringList().Items(); }

  TLumbraDatabase db;
};

// A dataset as the error object sees it: a component that can say its DatasetName.
class StandInDataset : public platform::Component, public TLumbraReportingDataset {
 public:
  // Returns "Customers", which differs from the component's Name ("Orders" in the report test), so
  // that test can tell which name goes into the recorded message and which goes into the raised
  // text.
  std::string ReportDatasetName() const override { return "Customers"; }
};

// What ShowErrorDlg put on screen.
class RecordingApplication : public platform::HeadlessApplication {
 public:
  // Keeps every argument and answers mrYes, so a test can check both what was shown and that
  // ShowErrorDlg passes the answer back unchanged.
  int MessageDlg(const std::string& Msg, platform::TMsgDlgType DlgType, platform::TMsgDlgButtons Buttons,
                 int HelpCtx) override {
    Shown = Msg;
    Type = DlgType;
    ShownButtons = Buttons;
    Help = HelpCtx;
    return platform::mrYes;
  }
  std::string Shown;
  // These start values differ from what the dialog test passes (mtWarning, help context 12), so
  // the checks fail if MessageDlg was never reached.
  platform::TMsgDlgType Type = platform::mtCustom;
  platform::TMsgDlgButtons ShownButtons;
  int Help = -1;
};

}  // namespace

// A new error object reports code -1 and "No Error". Its time is only checked to be no earlier
// than a moment taken just before construction.
TEST_F(ErrorTest, StartsWithNoError) {
  int code = 0;
  std::string msg;
  platform::TDateTime time = 0;
  const platform::TDateTime before = platform::Now();
  // Built on its own over &db rather than taken from db.DatabaseError(), so nothing reported
  // earlier can show.
  TLumbraDatabaseError fresh(&db);
  fresh.GetLastError(code, msg, time);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(msg, "No Error");
  EXPECT_GE(time, before);
  EXPECT_EQ(fresh.ErrorCount(), 0);
}

// Trace of the table: levels 0 and 7 raise EAbort and record nothing; level 1 returns and records;
// level 2 raises the database error without recording; level 3 records and raises. Recorded means
// a count of 1, five log lines and a new last error.
TEST_F(ErrorTest, VerboseLevelsDecideWhatAReportDoes) {
  struct Case {
    TLumbraVerboseLevel level;
    enum { None, Abort, Database } raises;
    bool recorded;
  } cases[] = {{0, Case::Abort, false},
               {1, Case::None, true},
               {2, Case::Database, false},
               {3, Case::Database, true},
               {7, Case::Abort, false}};
  db.Options().SetLogErrors(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.level));
    // Clear, then add "earlier" with code 5, then Clear again. The log is now empty but the last
    // error is "earlier"/5, so an unrecorded report shows up as the last error keeping those
    // values.
    Errors().Clear();
    Errors().AddErrorToLog("earlier", 5);
    Errors().Clear();
    bool returned = false;
    try {
      Errors().ReportError("near \"x\": syntax error", 1, c.level, &db);
      returned = true;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(c.raises, Case::Database);
      EXPECT_STREQ(e.what(), "Db: near \"x\": syntax error");
    } catch (const EAbort&) {
      EXPECT_EQ(c.raises, Case::Abort);
    }
    // returned is set only when ReportError comes back normally, so it must be true exactly for
    // the case that raises nothing.
    EXPECT_EQ(returned, c.raises == Case::None);
    EXPECT_EQ(Errors().ErrorCount(), c.recorded ? 1 : 0);
    EXPECT_EQ(Lines().size(), c.recorded ? 5u : 0u);
    EXPECT_EQ(Errors().LastErrorMsg(), c.recorded ? "near \"x\": syntax error" : "earlier");
    EXPECT_EQ(Errors().LastErrorCode(), c.recorded ? 1 : 5);
  }
}

// With a null component and with one that has no name, the raised text has no "name: " prefix.
TEST_F(ErrorTest, UnnamedComponentRaisesThePlainMessage) {
  TLumbraDatabase unnamed;
  for (const platform::Component* component :
       {static_cast<const platform::Component*>(nullptr), static_cast<const platform::Component*>(&unnamed)}) {
    try {
      Errors().ReportError("msg", 1, 2, component);
      FAIL() << "level 2 returned";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "msg");
    }
  }
}

TEST_F(ErrorTest, LogKeepsFiveLinesPerErrorWhileLoggingIsOn) {
  db.Options().SetLogErrors(true);
  // Level 1 records and returns, while level 3 records and raises. Both end up in the log, each
  // stamped with its own time.
  Errors().ReportError("first failure", 1, 1);
  const std::string time1 = platform::DateTimeToStr(Errors().LastErrorTime());
  EXPECT_THROW(Errors().ReportError("1: no such table: Missing", 1, 3, &db), EDatabaseError);
  const std::string time2 = platform::DateTimeToStr(Errors().LastErrorTime());

  // Each entry takes five lines: a Begin header with the running number and DateTimeToStr of its
  // time, the message, the code, an End line and an empty line.
  const std::vector<std::string> expected = {"--- Error 1 - " + time1 + " Begin ---",
                                             "    Message : first failure",
                                             "    Error code : 1",
                                             "--- Error 1 End ---",
                                             "",
                                             "--- Error 2 - " + time2 + " Begin ---",
                                             "    Message : 1: no such table: Missing",
                                             "    Error code : 1",
                                             "--- Error 2 End ---",
                                             ""};
  EXPECT_EQ(Lines(), expected);
  EXPECT_EQ(Errors().ErrorCount(), 2);

  // Clear empties the log and resets the count, so the next entry is numbered 1 again.
  // LastErrorMsg still holds the latest report.
  Errors().Clear();
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(Errors().ErrorCount(), 0);
  EXPECT_EQ(Errors().LastErrorMsg(), "1: no such table: Missing");  // the last error stays
  Errors().ReportError("again", -1, 1);
  ASSERT_EQ(Lines().size(), 5u);
  EXPECT_EQ(Lines()[0].rfind("--- Error 1 - ", 0), 0u);
  EXPECT_EQ(Lines()[2], "    Error code : -1");
}

// Without SetLogErrors(true), level 3 still raises and sets the last error, but the log stays
// empty and the count stays at 0.
TEST_F(ErrorTest, WithoutLoggingOnlyTheLastErrorIsKept) {
  EXPECT_THROW(Errors().ReportError("5: database is locked", 5, 3, &db), EDatabaseError);
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(Errors().ErrorCount(), 0);
  int code = 0;
  std::string msg;
  platform::TDateTime time = 0;
  Errors().GetLastError(code, msg, time);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(msg, "5: database is locked");
  EXPECT_EQ(time, Errors().LastErrorTime());
}

// The raised text uses the component's Name ("Orders"). The recorded message is rewritten to
// "Dataset : " + ReportDatasetName() + " : " + the message.
TEST_F(ErrorTest, ReportNamingADatasetRecordsItsDatasetName) {
  db.Options().SetLogErrors(true);
  StandInDataset dataset;
  dataset.SetName("Orders");
  try {
    Errors().ReportError("Cannot Open Dataset.", -1, 3, &dataset);
    FAIL() << "level 3 returned";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Orders: Cannot Open Dataset.");
  }
  EXPECT_EQ(Errors().LastErrorMsg(), "Dataset : Customers : Cannot Open Dataset.");
  EXPECT_EQ(Lines()[1], "    Message : Dataset : Customers : Cannot Open Dataset.");
}

// By default ReportErrorFmt puts the arguments into the %s and stores code -1. With the last
// argument false, the text is kept as given, "%s" and all, and the code passed (7) is stored.
TEST_F(ErrorTest, FormatsOnlyWhenAsked) {
  Errors().ReportErrorFmt("file %s not found in path", {"libx.so"}, 1);
  EXPECT_EQ(Errors().LastErrorMsg(), "file libx.so not found in path");
  EXPECT_EQ(Errors().LastErrorCode(), -1);
  Errors().ReportErrorFmt("100%s kept", {}, 1, nullptr, 7, false);
  EXPECT_EQ(Errors().LastErrorMsg(), "100%s kept");
  EXPECT_EQ(Errors().LastErrorCode(), 7);
}

// The last two arguments travel on the exception as SqliteCode and SqliteMessage, separate from
// the prefixed what() text.
TEST_F(ErrorTest, RaisedErrorCarriesSqlitesCodeAndText) {
  try {
    Errors().ReportError("19: UNIQUE constraint failed: t.id", 19, 2, &db, 19, "UNIQUE constraint failed: t.id");
    FAIL() << "level 2 returned";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Db: 19: UNIQUE constraint failed: t.id");
    EXPECT_EQ(e.SqliteCode, 19);
    EXPECT_EQ(e.SqliteMessage, "UNIQUE constraint failed: t.id");
  }
}

// ShowErrorDlg goes through the installed application. The previous one is put back right after
// the call, so later calls do not reach this recorder. The message is recorded with code -1, and
// the call returns whatever MessageDlg answered.
TEST_F(ErrorTest, ShowErrorDlgRecordsAndShowsTheMessage) {
  db.Options().SetLogErrors(true);
  RecordingApplication app;
  platform::ApplicationServices* previous = platform::SetApplication(&app);
  const int result = Errors().ShowErrorDlg("Unable to retrieve fields", platform::mtWarning, {platform::mbOK}, 12);
  platform::SetApplication(previous);

  EXPECT_EQ(result, platform::mrYes);
  EXPECT_EQ(app.Shown, "Unable to retrieve fields");
  EXPECT_EQ(app.Type, platform::mtWarning);
  EXPECT_EQ(app.ShownButtons, platform::TMsgDlgButtons({platform::mbOK}));
  EXPECT_EQ(app.Help, 12);
  EXPECT_EQ(Errors().LastErrorCode(), -1);
  EXPECT_EQ(Errors().LastErrorMsg(), "Unable to retrieve fields");
  EXPECT_EQ(Errors().ErrorCount(), 1);

  // Headless, the dialog answers at once with the safest button offered.
  EXPECT_EQ(Errors().ShowErrorDlg("Remove it?", platform::mtConfirmation, {platform::mbYes, platform::mbNo}, 0),
            platform::mrNo);
}

// SaveToFile writes each log line followed by "\n". Reading the file back in binary compares line
// endings and the non-ASCII "ë" byte for byte, and a path into folders that do not exist raises
// EFileError.
TEST_F(ErrorTest, SavesTheLogAsText) {
  test::TempDir dir;
  db.Options().SetLogErrors(true);
  Errors().ReportError("Zoë failed", 3, 1);
  Errors().SaveToFile(dir.File("errors.log"));
  std::ifstream in(dir.File("errors.log"), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), Lines()[0] + "\n    Message : Zoë failed\n    Error code : 3\n--- Error 1 End ---\n\n");
  EXPECT_THROW(Errors().SaveToFile(dir.File("no/such/folder/errors.log")), platform::EFileError);
}
