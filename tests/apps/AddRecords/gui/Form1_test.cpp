// The real window under Qt's offscreen platform: its initial state, opening
// and closing databases through the injected file dialog, choosing a table,
// and runs started with its button. Errors reach the injected message box
// through the application services the program installs.
#include "AddRecords/Form1.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <deque>
#include <filesystem>
#include <functional>

#include "AddRecords/CompareDialog.h"
#include "AddRecords/QtServices.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/database/LumbraDatabaseOptions.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraErrorLang.h"
#include "apps/AddRecords/AddRecordsFixture.h"
#include "platform/Application.h"
#include "platform/Exceptions.h"

namespace lumbra::addrecords {
namespace {

// One QApplication for the whole binary, offscreen; the runtime folder it
// made for Qt, when none was given, goes with it.
class QtEnvironment : public ::testing::Environment {
 public:
  // The offscreen platform is set only when none was chosen. A runtime folder is made with mkdtemp
  // only when the environment has none, and its path is kept so TearDown removes just that folder.
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
      // This must be a writable array, because mkdtemp replaces the X characters in place.
      static char runtime[] = "/tmp/addrecords-gui-XXXXXX";
      if (mkdtemp(runtime)) {
        qputenv("XDG_RUNTIME_DIR", runtime);
        FRuntime = runtime;
      }
    }
    // QApplication keeps references to argc and argv for its whole life, so they are static rather
    // than locals of SetUp.
    static int argc = 1;
    static char name[] = "addrecords-gui-test";
    static char* argv[] = {name, nullptr};
    FApp = new QApplication(argc, argv);
  }
  // The application is deleted before its runtime folder is removed. The removal's error is
  // ignored, so a leftover folder never fails the run.
  void TearDown() override {
    delete FApp;
    std::error_code ignored;
    if (!FRuntime.empty()) std::filesystem::remove_all(FRuntime, ignored);
  }

 private:
  QApplication* FApp = nullptr;
  std::string FRuntime;
};
// Registering during static initialization makes gtest run SetUp once before any test and TearDown
// once after all of them. The variable exists only to make that call.
const ::testing::Environment* const QtEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Answers the file dialog from a queue: a name, or "<cancel>"; cancels when empty.
class FakeFileDialog : public TFileDialogService {
 public:
  // The count goes up even when the queue is empty, so a test can tell that a click reached the
  // dialog.
  bool GetOpenFileName(QWidget*, QString& FileName) override {
    ++Asked;
    if (Answers.empty()) return false;
    const QString next = Answers.front();
    Answers.pop_front();
    if (next == "<cancel>") return false;
    FileName = next;
    return true;
  }
  // The name the window proposes arrives in FileName and is kept in Proposed before SaveAnswer
  // replaces it.
  bool GetSaveFileName(QWidget*, QString& FileName) override {
    Proposed = FileName;
    if (SaveAnswer.isEmpty()) return false;
    FileName = SaveAnswer;
    return true;
  }
  std::deque<QString> Answers;
  int Asked = 0;
  QString SaveAnswer;  // empty: the save dialog is cancelled
  QString Proposed;
};

class FakeMessageBox : public TMessageBoxService {
 public:
  // Every text is recorded and the answer is always OK, whatever the type or buttons. OnShow runs
  // after the text is stored.
  int Show(QWidget*, platform::TMsgDlgType, const QString& Text, platform::TMsgDlgButtons) override {
    Shown.push_back(Text.toStdString());
    if (OnShow) OnShow();
    return platform::mrOk;
  }
  std::vector<std::string> Shown;
  std::function<void()> OnShow;  // sees the window as the box would
};

class Form1Test : public test::AddRecordsTest {
 protected:
  // The fake box reaches the program through TQtApplication, installed as the application
  // services. The window is built only after that, and the earlier services are kept so TearDown
  // can put them back.
  void SetUp() override {
    AddRecordsTest::SetUp();
    previous = platform::SetApplication(&services);
    form = std::make_unique<TForm1>(dialog);
  }
  void TearDown() override {
    // Handlers may refer to the test body's locals, which are gone now; the
    // window's close of its database would still call them.
    form->Db->OnBeforeConnect = form->Db->OnAfterConnect = nullptr;
    form->Db->OnBeforeDisconnect = form->Db->OnAfterDisconnect = nullptr;
    // The window is destroyed while the fake services are still installed. Only after that are the
    // earlier services restored.
    form.reset();
    platform::SetApplication(previous);
    AddRecordsTest::TearDown();
  }
  // A database file made with Sql, opened through the window.
  std::string Open(const std::string& Name, const std::string& Sql) {
    // The file is made on disk, its name queued as the dialog's next answer, and the open button
    // clicked, so the window goes through its real open path.
    const std::string f = dir.File(Name);
    test::MakeDatabaseFile(f, Sql);
    dialog.Answers.push_back(QString::fromStdString(f));
    form->SbOpenDatabase->click();
    return f;
  }
  // setCurrentIndex does not emit activated, which Qt emits only on a user's choice. Emitting it
  // by hand runs the window's handler as a pick from the list would.
  void Choose(const QString& Table) {
    const int i = form->TableList->findText(Table);
    ASSERT_GE(i, 0);
    form->TableList->setCurrentIndex(i);
    emit form->TableList->activated(i);
  }
  std::vector<std::string> Items() const {
    std::vector<std::string> items;
    for (int i = 0; i < form->TableList->count(); ++i) items.push_back(form->TableList->itemText(i).toStdString());
    return items;
  }

  FakeFileDialog dialog;
  FakeMessageBox box;
  TQtApplication services{box};
  platform::ApplicationServices* previous = nullptr;
  std::unique_ptr<TForm1> form;
};

// Checks the window against its layout: title, fixed size, font, each control's text and geometry,
// the check box and list defaults, and the database components with their design-time settings.
TEST_F(Form1Test, InitialState) {
  TForm1& f = *form;
  EXPECT_EQ(f.windowTitle(), "Utilty to add records to a table");
  EXPECT_EQ(f.size(), QSize(469, 287));
  EXPECT_EQ(f.minimumSize(), f.maximumSize());  // not resizable
  EXPECT_EQ(f.font().pixelSize(), 11);
  const struct {
    QWidget* Control;
    QString Text;
    QRect Place;  // width and height 0: not checked (labels size to their text)
  } controls[] = {
      {f.Panel1, "", {0, 0, 469, 41}},
      {f.SbOpenDatabase, "&Open Database", {15, 8, 122, 25}},
      {f.SbCloseDatabase, "&Close Database", {143, 8, 122, 25}},
      {f.Label1, "1 - Select the table to populate", {19, 59, 0, 0}},
      {f.TableList, "", {247, 55, 175, 21}},
      {f.Label2, "2 - Select how many records", {19, 103, 0, 0}},
      {f.Label4, "will be added", {39, 117, 0, 0}},
      {f.EditRecordsCount, "10000", {247, 100, 175, 21}},
      {f.CheckBoxUseTransaction, "Use transaction", {250, 132, 97, 17}},
      {f.CheckBoxEmptyTable, "Empty table before adding records", {250, 156, 186, 17}},
      {f.Label5, "Synchronous", {252, 184, 0, 0}},
      {f.CbSyncMode, "SyncOff", {344, 180, 78, 21}},
      {f.Label3, "3 - Go...", {19, 230, 0, 0}},
      {f.SbAddRecords, "Add records", {250, 224, 175, 24}},
      {f.Panel2, "", {0, 261, 469, 26}},
      {f.PanelEllapsedTime, "0.000 ms", {0, 0, 0, 0}},
      {f.Shape1, "", {8, 54, 209, 25}},
      {f.Shape2, "", {8, 99, 209, 35}},
      {f.Shape3, "", {8, 224, 209, 25}},
      {f.Bevel1, "", {8, 215, 449, 2}},
      {f.Bevel2, "", {7, 89, 449, 2}},
  };
  for (const auto& c : controls) {
    QString text;
    if (auto* l = qobject_cast<QLabel*>(c.Control)) text = l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(c.Control)) text = b->text();
    if (auto* e = qobject_cast<QLineEdit*>(c.Control)) text = e->text();
    if (auto* x = qobject_cast<QComboBox*>(c.Control)) text = x->currentText();
    EXPECT_EQ(text, c.Text) << c.Text.toStdString();
    // A zero-width place checks only the position, and a zero x skips the control. The
    // elapsed-time panel has such a place and is checked below instead.
    if (c.Place.width() > 0) {
      EXPECT_EQ(c.Control->geometry(), c.Place) << c.Text.toStdString();
    } else if (c.Place.x() > 0) {
      EXPECT_EQ(c.Control->pos(), c.Place.topLeft()) << c.Text.toStdString();
    }
  }
  for (QLabel* bold : {f.Label1, f.Label2, f.Label4, f.Label3}) EXPECT_TRUE(bold->font().bold());
  EXPECT_FALSE(f.Label5->font().bold());
  EXPECT_TRUE(f.SbAddRecords->font().bold());
  EXPECT_TRUE(f.CheckBoxUseTransaction->isChecked());
  EXPECT_TRUE(f.CheckBoxEmptyTable->isChecked());
  EXPECT_FALSE(f.TableList->isEditable());
  EXPECT_EQ(f.TableList->count(), 0);
  EXPECT_EQ(f.CbSyncMode->count(), 3);
  EXPECT_EQ(f.CbSyncMode->itemText(1), "SyncNormal");
  EXPECT_EQ(f.CbSyncMode->itemText(2), "SyncFull");
  // The elapsed-time panel is 110 wide and sits flush with the right edge of the bottom panel's
  // contents area.
  EXPECT_EQ(f.PanelEllapsedTime->width(), 110);
  EXPECT_EQ(f.PanelEllapsedTime->geometry().right(), f.Panel2->contentsRect().right());

  // The components and their design-time settings.
  ASSERT_NE(f.Db, nullptr);
  ASSERT_NE(f.Dataset, nullptr);
  EXPECT_EQ(f.Db->Name(), "Db");
  EXPECT_EQ(f.Dataset->Name(), "Dataset");
  EXPECT_EQ(f.Dataset->Database(), f.Db);
  EXPECT_FALSE(f.Db->Connected());
  EXPECT_FALSE(f.Db->Loading());
  EXPECT_FALSE(f.Dataset->Loading());
  // The options' ApplyMode holds amSynchronous but not amPageSize, and the dataset starts in
  // direct write mode.
  EXPECT_EQ(f.Db->Options().Synchronous(), syncNormal);
  EXPECT_EQ(f.Db->Options().JournalMode(), jmDelete);
  EXPECT_FALSE(f.Db->Options().ApplyMode().Contains(amPageSize));
  EXPECT_TRUE(f.Db->Options().ApplyMode().Contains(amSynchronous));
  EXPECT_EQ(f.Dataset->WriteMode(), wmDirect);
}

TEST_F(Form1Test, OpenListsTheTablesWithNoneChosen) {
  // Only the tables a run may fill: no SQLite table (sqlite_sequence, the
  // schema table), no view, no table of the component set.
  Open("two.lb3",
       "CREATE TABLE alpha(a); CREATE TABLE beta(b INTEGER PRIMARY KEY AUTOINCREMENT); CREATE VIEW v AS SELECT 1;"
       "CREATE TABLE Lumbra__Other(x); INSERT INTO beta VALUES (NULL);");
  // A single open asks the dialog once. Only alpha and beta are listed, and nothing is selected,
  // so no run can start on a table the user did not pick.
  EXPECT_EQ(dialog.Asked, 1);
  ASSERT_TRUE(form->Db->Connected());
  EXPECT_EQ(Items(), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(form->TableList->currentIndex(), -1);
  EXPECT_EQ(form->TableList->currentText(), "");
  EXPECT_TRUE(box.Shown.empty());

  // Cancelling the dialog, or an empty name, changes nothing.
  dialog.Answers = {"<cancel>", ""};
  form->SbOpenDatabase->click();
  form->SbOpenDatabase->click();
  EXPECT_EQ(dialog.Asked, 3);
  EXPECT_TRUE(form->Db->Connected());
  EXPECT_EQ(Items(), (std::vector<std::string>{"alpha", "beta"}));
}

// Opening a second file disconnects the first exactly once. The OnBeforeConnect handler shows that
// the list is already empty when the new connection starts.
TEST_F(Form1Test, ASecondOpenClosesTheFirst) {
  Open("first.lb3", "CREATE TABLE alpha(a);");
  int disconnects = 0;
  int itemsWhenConnecting = -1;
  form->Db->OnAfterDisconnect = [&](TLumbraDatabase&) { ++disconnects; };
  form->Db->OnBeforeConnect = [&](TLumbraDatabase&) { itemsWhenConnecting = form->TableList->count(); };
  const std::string second = Open("second.lb3", "CREATE TABLE gamma(g);");
  EXPECT_EQ(disconnects, 1);
  EXPECT_EQ(itemsWhenConnecting, 0);  // emptied before the new file was opened
  EXPECT_EQ(form->Db->Database(), second);
  EXPECT_EQ(Items(), (std::vector<std::string>{"gamma"}));
}

// A 4096-byte file of 'x' is not a database: the open fails, no table is listed, and exactly one
// message is shown.
TEST_F(Form1Test, AFileThatIsNoDatabaseShowsTheOpenErrorAndNoTables) {
  const std::string junk = dir.File("junk.lb3");
  test::WriteFile(junk, std::string(4096, 'x'));
  dialog.Answers.push_back(QString::fromStdString(junk));
  form->SbOpenDatabase->click();
  EXPECT_FALSE(form->Db->Connected());
  EXPECT_EQ(form->TableList->count(), 0);
  ASSERT_EQ(box.Shown.size(), 1u);
  // SQLite's reason first, then the message.
  EXPECT_EQ(box.Shown[0],
            "file is not a database (SQLite error 26)\nTLumbraDatabase.Open : Unable to open the database.");
}

// Closing after a table was chosen clears the selected text as well as the items.
TEST_F(Form1Test, CloseEmptiesTheList) {
  Open("one.lb3", "CREATE TABLE alpha(a);");
  Choose("alpha");
  form->SbCloseDatabase->click();
  EXPECT_FALSE(form->Db->Connected());
  EXPECT_EQ(form->TableList->count(), 0);
  EXPECT_EQ(form->TableList->currentText(), "");
}

// Choosing sets only the dataset's name. The dataset stays closed until a run opens it.
TEST_F(Form1Test, ChoosingATableNamesTheDatasetWithoutOpeningIt) {
  Open("two.lb3", "CREATE TABLE alpha(a); CREATE TABLE beta(b);");
  Choose("beta");
  EXPECT_EQ(form->Dataset->DatasetName(), "beta");
  EXPECT_FALSE(form->Dataset->Active());
}

// The SQL trace on the connection shows that nothing reaches SQLite when no table is chosen. The
// panel and the progress bar keep their initial values.
TEST_F(Form1Test, WithNoTableChosenAddRecordsDoesNothing) {
  Open("one.lb3", "CREATE TABLE alpha(a);");
  test::StartTrace(form->Db->GetEngine().ConnectionHandle());
  form->SbAddRecords->click();
  EXPECT_FALSE(form->LastRun().Started);
  EXPECT_EQ(form->PanelEllapsedTime->text(), "0.000 ms");
  EXPECT_EQ(form->ProgressBar->value(), 0);
  EXPECT_TRUE(test::Traced().empty());
  EXPECT_TRUE(box.Shown.empty());
}

// Each text is rejected before anything touches the database. "1e5" and "12 3" are not whole
// numbers, "0" and "-3" are below 1, and "2147483648" is one past the largest 32-bit value.
TEST_F(Form1Test, ACountThatIsNoWholeNumberFrom1UpShowsAMessageAndChangesNothing) {
  Open("one.lb3", "CREATE TABLE alpha(a INTEGER); INSERT INTO alpha VALUES (1), (2);");
  Choose("alpha");
  test::StartTrace(form->Db->GetEngine().ConnectionHandle());
  for (const char* text : {"abc", "1e5", "0", "-3", "", "2147483648", "12 3"}) {
    SCOPED_TRACE(text);
    box.Shown.clear();
    form->EditRecordsCount->setText(QString::fromUtf8(text));
    form->SbAddRecords->click();
    ASSERT_EQ(box.Shown.size(), 1u);
    EXPECT_NE(box.Shown[0].find("whole number from 1 to 2147483647"), std::string::npos) << box.Shown[0];
    EXPECT_FALSE(form->LastRun().Started);
    EXPECT_TRUE(test::Traced().empty()) << test::Traced().front();  // no PRAGMA, no Begin, no DELETE
    EXPECT_EQ(form->PanelEllapsedTime->text(), "0.000 ms");
    EXPECT_FALSE(form->Dataset->Active());
  }
  // After all seven attempts the table still has its two rows, and the button is enabled, not left
  // disabled by the rejections.
  EXPECT_EQ(test::QueryColumn(form->Db->GetEngine(), "SELECT count(*) FROM alpha"), test::Lines{"2"});
  EXPECT_TRUE(form->SbAddRecords->isEnabled());
}

// A zero-delay timer fires only when the event loop runs, which happens inside the run as it pumps
// messages. There the timer records each button's state and clicks it.
TEST_F(Form1Test, TheButtonsAreDisabledDuringARunAndClicksOnThemDoNothing) {
  Open("one.lb3", "CREATE TABLE alpha(n INTEGER, s STRING);");
  Choose("alpha");
  form->EditRecordsCount->setText("20000");
  // Clicked while the run pumps messages, as a user would.
  std::vector<bool> enabledDuringRun;
  int rowsWhenClicked = -1;
  QTimer::singleShot(0, form.get(), [&] {
    for (QToolButton* b : {form->SbAddRecords, form->SbOpenDatabase, form->SbCloseDatabase}) {
      enabledDuringRun.push_back(b->isEnabled());
      b->click();
    }
    // The bar's value replaces the initial -1 only if the timer ran during the run, which the
    // assertion below relies on.
    rowsWhenClicked = form->ProgressBar->value();
  });
  form->SbAddRecords->click();
  ASSERT_TRUE(box.Shown.empty()) << box.Shown[0];
  ASSERT_GE(rowsWhenClicked, 0) << "no message was pumped during the run";
  EXPECT_EQ(enabledDuringRun, (std::vector<bool>{false, false, false}));
  // The click on the open button during the run never reached the dialog, so it was asked only for
  // the fixture's open.
  EXPECT_EQ(dialog.Asked, 1);  // the open of the fixture only
  EXPECT_TRUE(form->Db->Connected());
  EXPECT_EQ(form->LastRun().RowsAdded, 20000);
  EXPECT_EQ(test::QueryColumn(form->Db->GetEngine(), "SELECT count(*) || ' ' || max(n) FROM alpha"),
            test::Lines{"20000 20000"});
  for (QToolButton* b : {form->SbAddRecords, form->SbOpenDatabase, form->SbCloseDatabase}) EXPECT_TRUE(b->isEnabled());
}

// The bar's maximum is set to the count and ends there. Rows are numbered from 1, so max(n) equals
// the count of 250.
TEST_F(Form1Test, ARunMovesTheProgressBarToNAndShowsTheTime) {
  Open("one.lb3", "CREATE TABLE alpha(n INTEGER, s STRING);");
  Choose("alpha");
  form->EditRecordsCount->setText("250");
  form->SbAddRecords->click();
  ASSERT_TRUE(box.Shown.empty()) << box.Shown[0];
  EXPECT_EQ(form->ProgressBar->maximum(), 250);
  EXPECT_EQ(form->ProgressBar->value(), 250);
  EXPECT_TRUE(form->PanelEllapsedTime->text().startsWith("Ellapsed time : "))
      << form->PanelEllapsedTime->text().toStdString();
  EXPECT_EQ(test::QueryColumn(form->Db->GetEngine(), "SELECT count(*) || ' ' || max(n) FROM alpha"),
            test::Lines{"250 250"});
  EXPECT_TRUE(form->Dataset->Active());

  // Closing closes the dataset too, quietly.
  form->SbCloseDatabase->click();
  // Closing the database with the dataset active must show no message.
  EXPECT_TRUE(box.Shown.empty()) << box.Shown[0];
  EXPECT_FALSE(form->Dataset->Active());
  EXPECT_FALSE(form->Db->Connected());
}

// The CHECK rejects n = 5, so the run stops at its fifth row, leaving rows 1 to 4 and a bar at 4.
// OnShow reads the panel when the box appears, which shows the time is written before the error is
// shown.
TEST_F(Form1Test, AFailedRunShowsTheTimeThenTheError) {
  const std::string f = Open("check.lb3", "CREATE TABLE c(n INTEGER CHECK (n < 5));");
  Choose("c");
  form->EditRecordsCount->setText("10");
  std::string timeWhenShown;
  box.OnShow = [&] { timeWhenShown = form->PanelEllapsedTime->text().toStdString(); };
  form->SbAddRecords->click();
  ASSERT_EQ(box.Shown.size(), 1u);
  EXPECT_NE(box.Shown[0].find("TLumbraDataset.Post : Error while posting record."), std::string::npos) << box.Shown[0];
  EXPECT_EQ(timeWhenShown.rfind("Ellapsed time : ", 0), 0u) << timeWhenShown;
  EXPECT_EQ(form->ProgressBar->value(), 4);
  EXPECT_EQ(test::QueryColumn(form->Db->GetEngine(), "SELECT group_concat(n) FROM c"), test::Lines{"1,2,3,4"});
}

TEST_F(Form1Test, ADamagedSettingsTableAsksWithARealYesNoMessageBox) {
  // The program's own message box: a modal Yes/No question whose default
  // keeps the table; answered here with Yes, which drops it.
  TQtMessageBox realBox;
  TQtApplication realServices(realBox);
  realServices.SetMainWindow(form.get());
  platform::SetApplication(&realServices);
  const std::string damaged = dir.File("damaged.lb3");
  test::MakeDatabaseFile(damaged,
                         "CREATE TABLE alpha(a);"
                         "CREATE TABLE \"Lumbra__DbSettings\" (\"StorageVersion\" CBLOB, \"MainProperties\" CBLOB, "
                         "\"TranslationRules\" CBLOB, \"CustomFieldDefs\" CBLOB);"
                         "INSERT INTO \"Lumbra__DbSettings\" VALUES ('StorageVersion' || char(13,10) || '0.1' || "
                         "char(13,10), '', '', '');");
  // These are filled from the timer while the modal box runs its own event loop, because the open
  // click does not return until the box is answered.
  std::string text;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  bool wasModal = false;
  QTimer poll;
  // Polls every 10 ms for the active modal widget. Once it is a QMessageBox, the timer stops,
  // reads the text, buttons, default and modality, and clicks Yes so the open can go on.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!shown) return;
    poll.stop();
    text = shown->text().toStdString();
    buttons = shown->standardButtons();
    defaultButton = shown->standardButton(shown->defaultButton());
    wasModal = shown->isModal();
    shown->button(QMessageBox::Yes)->click();
  });
  poll.start(10);
  dialog.Answers.push_back(QString::fromStdString(damaged));
  form->SbOpenDatabase->click();
  poll.stop();
  // The fake services are restored before the checks, so later messages and TearDown use them
  // again.
  platform::SetApplication(&services);

  // After Yes, the database connects, alpha alone is listed, and the damaged settings table is
  // gone from the file.
  EXPECT_EQ(text, LumbraMsg(msgDataTypeOptionsLoadFromDatabase));
  EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(defaultButton, QMessageBox::No);
  EXPECT_TRUE(wasModal);
  ASSERT_TRUE(form->Db->Connected());
  EXPECT_EQ(Items(), std::vector<std::string>{"alpha"});
  EXPECT_EQ(
      test::QueryColumn(form->Db->GetEngine(), "SELECT count(*) FROM sqlite_master WHERE name = 'Lumbra__DbSettings'"),
      test::Lines{"0"});
  // Closing writes a new table.
  form->SbCloseDatabase->click();
  // The file is read through a separate connection after the close, where the settings table
  // exists again with a new StorageVersion.
  test::SqliteFile f(damaged);
  EXPECT_EQ(f.Column("SELECT StorageVersion FROM \"Lumbra__DbSettings\""), test::Lines{"StorageVersion\r\n0.40\r\n"});
}

// EAbort shows nothing. An error carrying a SQLite code and message is shown as SQLite's message
// with its code, then the extra detail, then the message, one per line. When the message already
// starts with SQLite's text, it is shown alone.
TEST_F(Form1Test, TheErrorDisplayShowsMessagesButNotTheSilentAbort) {
  platform::Application().ShowException(platform::EAbort());
  EXPECT_TRUE(box.Shown.empty());
  platform::Application().ShowException(platform::EDatabaseError("Db: something failed"));
  EXPECT_EQ(box.Shown, std::vector<std::string>{"Db: something failed"});
  // The cause an error carries comes first, each part once.
  box.Shown.clear();
  platform::Application().ShowException(
      platform::EDatabaseError("Ds: Cannot Open Dataset.", 5, "database is locked", "a field of an unknown type"));
  platform::Application().ShowException(
      platform::EDatabaseError("database is locked (SQLite 5): Ds: Cannot Open Dataset.", 5, "database is locked"));
  EXPECT_EQ(box.Shown, (std::vector<std::string>{
                           "database is locked (SQLite error 5)\na field of an unknown type\nDs: Cannot Open Dataset.",
                           "database is locked (SQLite 5): Ds: Cannot Open Dataset."}));
}

// The window hands the dialog to OnCompareDialog, and the whole matrix runs inside that callback.
// The checks after the click look at what the callback left behind.
TEST_F(Form1Test, CompareSettingsRunsASmallMatrixAndDrawsItsChart) {
  const std::string f =
      Open("compare.lb3", "CREATE TABLE t (n INTEGER, s STRING); INSERT INTO t VALUES (-1, 'old'), (-2, 'old');");
  // Without a table chosen there is nothing to compare.
  form->SbCompare->click();
  ASSERT_EQ(box.Shown.size(), 1u);
  EXPECT_EQ(box.Shown[0], "Open a database and choose a table first.");
  Choose("t");

  bool ran = false;
  std::vector<std::string> labels;  // the cell being measured, as shown
  std::vector<int> progress;
  form->OnCompareDialog = [&](TCompareDialog& d) {
    // The defaults: 3 x 2 x 2 of 10,000 records, one run a cell.
    TMatrixChoices defaults;
    QString error;
    ASSERT_TRUE(d.Choices(defaults, error)) << error.toStdString();
    EXPECT_EQ(MatrixCells(defaults).size(), 12u);
    EXPECT_EQ(defaults.Rows, 10000);
    EXPECT_FALSE(d.ButtonSave->isEnabled());

    // Unticking the middle synchronous mode and delete, and ticking memory, leaves 2 syncs x 2
    // journals x 2 transaction settings, so 8 cells, each run twice.
    d.EditRows->setText("150");
    d.CheckSync[1]->setChecked(false);            // off and full
    d.CheckJournal[jmDelete]->setChecked(false);  // wal and memory
    d.CheckJournal[jmMemory]->setChecked(true);
    d.SpinRepeat->setValue(2);
    d.show();
    services.SetMainWindow(&d);
    // Watch the label and the bar while the run pumps messages.
    QTimer watch;
    // Fires each time the run pumps messages. It samples the label and the bar, expects the run
    // and close buttons disabled, and checks that reject leaves the dialog open.
    QObject::connect(&watch, &QTimer::timeout, [&] {
      labels.push_back(d.LabelCell->text().toStdString());
      progress.push_back(d.Progress->value());
      EXPECT_TRUE(d.Running());
      EXPECT_FALSE(d.ButtonRun->isEnabled());
      EXPECT_FALSE(d.ButtonClose->isEnabled());
      d.reject();  // refused while a run goes on
      EXPECT_TRUE(d.isVisible());
    });
    watch.start(0);
    ran = d.RunMatrix();
    watch.stop();

    // Row 0 is off, memory, transaction on, and row 7 is full, wal, transaction off. The row count
    // column shows the 150 records.
    ASSERT_EQ(d.Cells().size(), 8u);
    EXPECT_EQ(d.Table->rowCount(), 8);
    EXPECT_EQ(d.Table->item(0, 0)->text(), "off");
    EXPECT_EQ(d.Table->item(0, 1)->text(), "memory");
    EXPECT_EQ(d.Table->item(0, 2)->text(), "on");
    EXPECT_EQ(d.Table->item(0, 3)->text(), "150");
    EXPECT_EQ(d.Table->item(7, 0)->text(), "full");
    EXPECT_EQ(d.Table->item(7, 1)->text(), "wal");
    EXPECT_EQ(d.Table->item(7, 2)->text(), "off");
    for (const TMatrixCell& c : d.Cells()) EXPECT_EQ(c.Seconds.size(), 2u);
    EXPECT_EQ(d.Progress->value(), d.Progress->maximum());
    EXPECT_EQ(d.LabelCell->text(), "Done: 8 cells of 150 records.");
    EXPECT_TRUE(d.ButtonSave->isEnabled());

    // The chart: a bar per cell, as tall as its rows per second.
    ASSERT_EQ(d.Chart->Bars().size(), 8u);
    // A bar's label stacks sync, journal and transaction on three lines. The first bar has Other
    // false and the second true.
    EXPECT_EQ(d.Chart->Bars()[0].Label, "off\nmemory\ntr on");
    EXPECT_FALSE(d.Chart->Bars()[0].Other);
    EXPECT_TRUE(d.Chart->Bars()[1].Other);
    // The chart is rendered off screen at 640 x 300. Counting pixels of the two exact bar colours
    // tells real bars apart from the legend's small squares.
    const QImage image = d.Chart->Render(QSize(640, 300));
    int barPixels = 0, otherPixels = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb c = image.pixel(x, y);
        if (c == qRgb(0x3A, 0x6E, 0xA5)) ++barPixels;
        if (c == qRgb(0xE0, 0x8A, 0x2E)) ++otherPixels;
      }
    EXPECT_GT(barPixels, 500);  // bars, not just the legend's squares
    EXPECT_GT(otherPixels, 500);

    // Saved as PNG through the save dialog; a cancelled dialog writes nothing.
    const QString png = QString::fromStdString(dir.File("chart.png"));
    // With SaveAnswer empty the save dialog counts as cancelled. The proposed name is compare.png,
    // and nothing is written.
    d.SaveChartClick();
    EXPECT_EQ(dialog.Proposed, "compare.png");
    EXPECT_FALSE(QFile::exists(png));
    dialog.SaveAnswer = png;
    d.SaveChartClick();
    QImage saved;
    ASSERT_TRUE(saved.load(png, "PNG"));
    EXPECT_EQ(saved.size(), d.Chart->size());
    // A folder that does not exist makes the write fail. That must add exactly one message about
    // the picture.
    dialog.SaveAnswer = QString::fromStdString(dir.File("no/such/folder/chart.png"));
    const std::size_t shown = box.Shown.size();
    d.SaveChartClick();
    ASSERT_EQ(box.Shown.size(), shown + 1);
    EXPECT_NE(box.Shown.back().find("Cannot write the picture"), std::string::npos);

    // Once the run is over, reject closes the dialog, unlike the reject refused during the run.
    d.reject();
    EXPECT_FALSE(d.isVisible());
    services.SetMainWindow(nullptr);
  };
  form->SbCompare->click();
  EXPECT_TRUE(ran);
  // Two messages in all: the one about choosing a table first and the one from the failed save.
  EXPECT_EQ(box.Shown.size(), 2u) << box.Shown.back();  // the one about saving, nothing else

  // The cell being measured was shown while it ran.
  ASSERT_FALSE(labels.empty());
  // At least one sampled label names a cell, as "Measuring cell k of 8: sync=...", with its run
  // number in brackets.
  EXPECT_NE(std::find_if(labels.begin(), labels.end(),
                         [](const std::string& l) {
                           return l.rfind("Measuring cell ", 0) == 0 && l.find(" of 8: sync=") != std::string::npos &&
                                  l.find("(run ") != std::string::npos;
                         }),
            labels.end());
  // The bar never moved back in any sample.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // The rows of the last run are in the file; the connection is back in its
  // journal mode.
  EXPECT_EQ(test::SqliteFile(f).Column("SELECT count(*) FROM t"), test::Lines{"150"});
  // The matrix changes journal modes as it runs, but the options and the file end in delete, the
  // mode they had before the compare.
  EXPECT_EQ(form->Db->Options().JournalMode(), jmDelete);
  EXPECT_EQ(test::SqliteFile(f).Column("PRAGMA journal_mode"), test::Lines{"delete"});
}

// Each case starts from all boxes ticked and 10 rows, then breaks one choice. RunMatrix must
// refuse with exactly one message starting with the given text and measure no cell.
TEST_F(Form1Test, CompareSettingsRefusesChoicesThatGiveNoMatrix) {
  const std::string f = Open("refuse.lb3", "CREATE TABLE t (n INTEGER);");
  Choose("t");
  form->OnCompareDialog = [&](TCompareDialog& d) {
    const struct {
      std::function<void()> change;
      const char* message;
    } cases[] = {
        {[&] { d.EditRows->setText("0"); }, "The number of records must be a whole number from 1 to 2147483647"},
        {[&] { d.EditRows->setText("ten"); }, "The number of records must be a whole number"},
        {[&] {
           for (QCheckBox* c : d.CheckSync) c->setChecked(false);
         },
         "Tick at least one synchronous mode"},
        {[&] {
           for (QCheckBox* c : d.CheckJournal) c->setChecked(false);
         },
         "Tick at least one"},
        {[&] {
           d.CheckTransactionOn->setChecked(false);
           d.CheckTransactionOff->setChecked(false);
         },
         "Tick at least one"},
    };
    for (const auto& c : cases) {
      d.EditRows->setText("10");
      for (QCheckBox* b : d.CheckSync) b->setChecked(true);
      for (QCheckBox* b : d.CheckJournal) b->setChecked(true);
      d.CheckTransactionOn->setChecked(true);
      d.CheckTransactionOff->setChecked(true);
      c.change();
      box.Shown.clear();
      EXPECT_FALSE(d.RunMatrix());
      ASSERT_EQ(box.Shown.size(), 1u) << c.message;
      EXPECT_EQ(box.Shown[0].rfind(c.message, 0), 0u) << box.Shown[0];
      EXPECT_TRUE(d.Cells().empty());
    }
  };
  form->SbCompare->click();
  // No case reached the table, so it still holds no rows after the dialog.
  EXPECT_EQ(test::SqliteFile(f).Column("SELECT count(*) FROM t"), test::Lines{"0"});
}

}  // namespace
}  // namespace lumbra::addrecords
