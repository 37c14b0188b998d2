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
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <deque>
#include <filesystem>
#include <functional>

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
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
      static char runtime[] = "/tmp/addrecords-gui-XXXXXX";
      if (mkdtemp(runtime)) {
        qputenv("XDG_RUNTIME_DIR", runtime);
        FRuntime = runtime;
      }
    }
    static int argc = 1;
    static char name[] = "addrecords-gui-test";
    static char* argv[] = {name, nullptr};
    FApp = new QApplication(argc, argv);
  }
  void TearDown() override {
    delete FApp;
    std::error_code ignored;
    if (!FRuntime.empty()) std::filesystem::remove_all(FRuntime, ignored);
  }

 private:
  QApplication* FApp = nullptr;
  std::string FRuntime;
};
const ::testing::Environment* const QtEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Answers the file dialog from a queue: a name, or "<cancel>"; cancels when empty.
class FakeFileDialog : public TFileDialogService {
 public:
  bool GetOpenFileName(QWidget*, QString& FileName) override {
    ++Asked;
    if (Answers.empty()) return false;
    const QString next = Answers.front();
    Answers.pop_front();
    if (next == "<cancel>") return false;
    FileName = next;
    return true;
  }
  std::deque<QString> Answers;
  int Asked = 0;
};

class FakeMessageBox : public TMessageBoxService {
 public:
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
    form.reset();
    platform::SetApplication(previous);
    AddRecordsTest::TearDown();
  }
  // A database file made with Sql, opened through the window.
  std::string Open(const std::string& Name, const std::string& Sql) {
    const std::string f = dir.File(Name);
    test::MakeDatabaseFile(f, Sql);
    dialog.Answers.push_back(QString::fromStdString(f));
    form->SbOpenDatabase->click();
    return f;
  }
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

TEST_F(Form1Test, CloseEmptiesTheList) {
  Open("one.lb3", "CREATE TABLE alpha(a);");
  Choose("alpha");
  form->SbCloseDatabase->click();
  EXPECT_FALSE(form->Db->Connected());
  EXPECT_EQ(form->TableList->count(), 0);
  EXPECT_EQ(form->TableList->currentText(), "");
}

TEST_F(Form1Test, ChoosingATableNamesTheDatasetWithoutOpeningIt) {
  Open("two.lb3", "CREATE TABLE alpha(a); CREATE TABLE beta(b);");
  Choose("beta");
  EXPECT_EQ(form->Dataset->DatasetName(), "beta");
  EXPECT_FALSE(form->Dataset->Active());
}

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
  EXPECT_EQ(test::QueryColumn(form->Db->GetEngine(), "SELECT count(*) FROM alpha"), test::Lines{"2"});
  EXPECT_TRUE(form->SbAddRecords->isEnabled());
}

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
    rowsWhenClicked = form->ProgressBar->value();
  });
  form->SbAddRecords->click();
  ASSERT_TRUE(box.Shown.empty()) << box.Shown[0];
  ASSERT_GE(rowsWhenClicked, 0) << "no message was pumped during the run";
  EXPECT_EQ(enabledDuringRun, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(dialog.Asked, 1);  // the open of the fixture only
  EXPECT_TRUE(form->Db->Connected());
  EXPECT_EQ(form->LastRun().RowsAdded, 20000);
  EXPECT_EQ(test::QueryColumn(form->Db->GetEngine(), "SELECT count(*) || ' ' || max(n) FROM alpha"),
            test::Lines{"20000 20000"});
  for (QToolButton* b : {form->SbAddRecords, form->SbOpenDatabase, form->SbCloseDatabase}) EXPECT_TRUE(b->isEnabled());
}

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
  EXPECT_TRUE(box.Shown.empty()) << box.Shown[0];
  EXPECT_FALSE(form->Dataset->Active());
  EXPECT_FALSE(form->Db->Connected());
}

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
  std::string text;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  bool wasModal = false;
  QTimer poll;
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
  platform::SetApplication(&services);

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
  test::SqliteFile f(damaged);
  EXPECT_EQ(f.Column("SELECT StorageVersion FROM \"Lumbra__DbSettings\""), test::Lines{"StorageVersion\r\n0.40\r\n"});
}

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

}  // namespace
}  // namespace lumbra::addrecords
