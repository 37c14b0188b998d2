// The utility's window (see Form1.h): its controls at their places, its
// components with their design-time settings, and its handlers.
#include "AddRecords/Form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <chrono>

#include "AddRecords/AddRecordsComponents.h"
#include "AddRecords/CompareDialog.h"
#include "AddRecords/QtServices.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "platform/Application.h"
#include "platform/Exceptions.h"

namespace lumbra::addrecords {

TShape::TShape(QWidget* Parent) : QWidget(Parent) {}

void TShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
  p.setBrush(QColor(0xB5, 0xB5, 0xB5));  // 11908533
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

namespace {

QFont BoldOf(QFont Font) {
  Font.setBold(true);
  return Font;
}

QLabel* MakeLabel(QWidget* Parent, const char* Text, int Left, int Top, bool Bold) {
  auto* label = new QLabel(QString::fromUtf8(Text), Parent);
  if (Bold) label->setFont(BoldOf(label->font()));
  label->move(Left, Top);
  label->adjustSize();
  return label;
}

QToolButton* MakeButton(QWidget* Parent, const char* Text, QStyle::StandardPixmap Picture, QRect Place) {
  auto* button = new QToolButton(Parent);
  button->setText(QString::fromUtf8(Text));
  button->setIcon(Parent->style()->standardIcon(Picture));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setAutoRaise(true);  // flat
  button->setGeometry(Place);
  return button;
}

QFrame* MakeBevel(QWidget* Parent, int Left, int Top, int Width) {
  auto* bevel = new QFrame(Parent);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  bevel->setGeometry(Left, Top, Width, 2);
  return bevel;
}

// The window's font: an 11-pixel "MS Sans Serif", or a stand-in of it.
QFont WindowFont() {
  QFont::insertSubstitutions(
      QStringLiteral("MS Sans Serif"),
      {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
       QStringLiteral("Arial"), QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

}  // namespace

TForm1::TForm1(TFileDialogService& FileDialog, QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      FFileDialog(FileDialog) {
  FComponents.SetName("Form1");
  setWindowTitle(QStringLiteral("Utilty to add records to a table"));
  setFont(WindowFont());
  setFixedSize(469, 287);
  CreateControls();
  FitFont();
  const TAddRecordsComponents components = CreateAddRecordsComponents(FComponents);
  Db = components.Db;
  Dataset = components.Dataset;
  FormCreate();
}

TForm1::~TForm1() = default;  // FComponents destroys Dataset, then Db

void TForm1::CreateControls() {
  Panel1 = new QFrame(this);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setGeometry(0, 0, 469, 41);
  SbOpenDatabase = MakeButton(Panel1, "&Open Database", QStyle::SP_DialogOpenButton, {15, 8, 122, 25});
  SbCloseDatabase = MakeButton(Panel1, "&Close Database", QStyle::SP_DialogCloseButton, {143, 8, 122, 25});
  SbCompare = MakeButton(Panel1, "Compare settings\u2026", QStyle::SP_FileDialogDetailedView, {300, 8, 154, 25});

  // The shapes first, so that the numbered labels lie on them.
  Shape1 = new TShape(this);
  Shape1->setGeometry(8, 54, 209, 25);
  Shape2 = new TShape(this);
  Shape2->setGeometry(8, 99, 209, 35);
  Shape3 = new TShape(this);
  Shape3->setGeometry(8, 224, 209, 25);

  Label1 = MakeLabel(this, "1 - Select the table to populate", 19, 59, true);
  TableList = new QComboBox(this);  // not editable: choice only
  TableList->setGeometry(247, 55, 175, 21);

  Label2 = MakeLabel(this, "2 - Select how many records", 19, 103, true);
  Label4 = MakeLabel(this, "will be added", 39, 117, true);
  EditRecordsCount = new QLineEdit(QStringLiteral("10000"), this);
  EditRecordsCount->setGeometry(247, 100, 175, 21);

  CheckBoxUseTransaction = new QCheckBox(QStringLiteral("Use transaction"), this);
  CheckBoxUseTransaction->setChecked(true);
  CheckBoxUseTransaction->setGeometry(250, 132, 97, 17);
  CheckBoxEmptyTable = new QCheckBox(QStringLiteral("Empty table before adding records"), this);
  CheckBoxEmptyTable->setChecked(true);
  CheckBoxEmptyTable->setGeometry(250, 156, 186, 17);

  Label5 = MakeLabel(this, "Synchronous", 252, 184, false);
  CbSyncMode = new QComboBox(this);
  CbSyncMode->addItems({QStringLiteral("SyncOff"), QStringLiteral("SyncNormal"), QStringLiteral("SyncFull")});
  CbSyncMode->setGeometry(344, 180, 78, 21);

  Bevel1 = MakeBevel(this, 8, 215, 449);
  Bevel2 = MakeBevel(this, 7, 89, 449);

  Label3 = MakeLabel(this, "3 - Go...", 19, 230, true);
  SbAddRecords = MakeButton(this, "Add records", QStyle::SP_MediaPlay, {250, 224, 175, 24});
  SbAddRecords->setFont(BoldOf(SbAddRecords->font()));

  Panel2 = new QFrame(this);
  Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel2->setGeometry(0, 261, 469, 26);
  auto* bottom = new QHBoxLayout(Panel2);
  bottom->setContentsMargins(0, 0, 0, 0);  // inside the panel's bevel
  bottom->setSpacing(0);
  ProgressBar = new QProgressBar(Panel2);
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  ProgressBar->setTextVisible(false);
  PanelEllapsedTime = new QLabel(QStringLiteral("0.000 ms"), Panel2);  // no bevel
  PanelEllapsedTime->setAlignment(Qt::AlignCenter);
  PanelEllapsedTime->setFixedWidth(110);
  bottom->addWidget(ProgressBar, 1);
  bottom->addWidget(PanelEllapsedTime, 0);
  bottom->activate();  // places both now, not at the first show

  connect(SbOpenDatabase, &QToolButton::clicked, this, [this] { Guarded([this] { SbOpenDatabaseClick(); }); });
  connect(SbCloseDatabase, &QToolButton::clicked, this, [this] { Guarded([this] { SbCloseDatabaseClick(); }); });
  // activated: a choice of the user, not a change made by the program.
  connect(TableList, &QComboBox::activated, this, [this](int) { Guarded([this] { TableListChange(); }); });
  connect(SbAddRecords, &QToolButton::clicked, this, [this] { Guarded([this] { SbAddRecordsClick(); }); });
  connect(SbCompare, &QToolButton::clicked, this, [this] { Guarded([this] { SbCompareClick(); }); });
}

void TForm1::FitFont() {
  // The places are those of the window's design. A stand-in family that is
  // wider is narrowed until the texts with the least room fit.
  const auto fits = [this] {
    for (QCheckBox* box : {CheckBoxUseTransaction, CheckBoxEmptyTable})
      if (box->sizeHint().width() > box->width()) return false;
    return PanelEllapsedTime->fontMetrics().horizontalAdvance(QStringLiteral("Ellapsed time : 12.3456")) <=
           PanelEllapsedTime->width();
  };
  for (int stretch = 95; stretch >= 60 && !fits(); stretch -= 5) {
    QFont narrower = font();
    narrower.setStretch(stretch);
    setFont(narrower);
  }
}

template <class Handler>
void TForm1::Guarded(Handler H) {
  try {
    H();
  } catch (const std::exception& e) {
    platform::Application().ShowException(e);
  }
}

void TForm1::FormCreate() { CbSyncMode->setCurrentIndex(0); }

void TForm1::SbOpenDatabaseClick() {
  if (FRunning) return;
  QString fileName;
  if (!FFileDialog.GetOpenFileName(this, fileName) || fileName.isEmpty()) return;
  SbCloseDatabaseClick();
  Db->SetFDatabase(fileName.toStdString());  // the database type follows the name
  Db->Open();                                // a file that cannot be opened leaves Db disconnected, quietly
  if (Db->Connected()) FillTableList();
}

void TForm1::SbCloseDatabaseClick() {
  if (FRunning) return;
  Db->Close();
  TableList->clear();  // items and text
}

void TForm1::FillTableList() {
  TableList->clear();
  // The tables a run may fill, the same set the command line accepts.
  for (const std::string& name : RunnableTableNames(*Db)) TableList->addItem(QString::fromStdString(name));
  TableList->setCurrentIndex(-1);  // none chosen
}

void TForm1::TableListChange() {
  Dataset->Close();
  Dataset->SetFDatasetName(TableList->currentText().toStdString());
}

void TForm1::SbAddRecordsClick() {
  if (FRunning) return;  // one run at a time
  TAddRecordsSettings settings;
  settings.TableName = TableList->currentText().toStdString();
  settings.RecordsCount = RecordsCountFromText(EditRecordsCount->text().toStdString());
  if (Db->Connected() && !settings.TableName.empty() && settings.RecordsCount < 1) {
    // Nothing is started, so nothing changes.
    platform::Application().MessageDlg("The number of records must be a whole number from 1 to 2147483647, not \"" +
                                           EditRecordsCount->text().toStdString() + "\".",
                                       platform::mtError, {platform::mbOK}, 0);
    return;
  }
  settings.Synchronous = static_cast<TLumbraSynchronous>(std::clamp(CbSyncMode->currentIndex(), 0, 2));
  settings.EmptyTable = CheckBoxEmptyTable->isChecked();
  settings.UseTransaction = CheckBoxUseTransaction->isChecked();
  settings.DecimalSeparator = QLocale::system().decimalPoint().toStdString();
  // While the run pumps messages, no click may start another run or open
  // or close the database under it.
  struct TRunning {
    TForm1& Form;
    explicit TRunning(TForm1& F) : Form(F) { Set(true); }
    ~TRunning() { Set(false); }
    void Set(bool Running) {
      Form.FRunning = Running;
      for (QToolButton* b : {Form.SbAddRecords, Form.SbOpenDatabase, Form.SbCloseDatabase, Form.SbCompare})
        b->setEnabled(!Running);
    }
  } running(*this);
  TAddRecordsRun run(*Db, *Dataset, *this);
  FLastRun = run.Execute(settings);
}

void TForm1::SbCompareClick() {
  if (FRunning) return;
  const std::string table = TableList->currentText().toStdString();
  if (!Db->Connected() || table.empty()) {
    platform::Application().MessageDlg("Open a database and choose a table first.", platform::mtInformation,
                                       {platform::mbOK}, 0);
    return;
  }
  TCompareDialog dialog(*Db, *Dataset, table, FFileDialog, this);
  if (OnCompareDialog)
    OnCompareDialog(dialog);
  else
    dialog.exec();
}

void TForm1::SetProgressMax(std::int32_t Value) {
  // Qt shows a busy bar for an empty range; an empty bar is what is meant.
  ProgressBar->setRange(0, std::max(Value, 1));
  ProgressBar->setValue(0);
  FProgressPosition = 0;
  FProgressMax = Value;
  FProgressCalls = 0;
}

void TForm1::SetProgressPosition(std::int32_t Value) {
  // A progress bar repaints itself at once whenever its fill grows by a
  // pixel; redrawn 25 times a second (and at the last row) it looks the same
  // and costs the run nothing. The clock is read every 32nd row only.
  FProgressPosition = Value;
  if (Value < FProgressMax && (++FProgressCalls & 31u) != 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (Value < FProgressMax && now - FProgressShown < std::chrono::milliseconds(40)) return;
  ProgressBar->setValue(Value);
  FProgressShown = now;
}

void TForm1::SetElapsedText(const std::string& Text) {
  if (ProgressBar->value() < FProgressPosition) ProgressBar->setValue(FProgressPosition);  // the last row shown
  PanelEllapsedTime->setText(QString::fromStdString(Text));
}

void TForm1::ProcessMessages() { platform::Application().ProcessMessages(); }

void TForm1::ShowError(const std::exception& E) { platform::Application().ShowException(E); }

}  // namespace lumbra::addrecords
