// The "Compare settings…" dialog and its bar chart (see CompareDialog.h).
#include "AddRecords/CompareDialog.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "AddRecords/QtServices.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "platform/Application.h"
#include "platform/Exceptions.h"

namespace lumbra::addrecords {

namespace {

// Fills the bars of cells measured with a transaction and the first legend entry;
// kWithoutTransaction is used for bars marked Other and the second entry.
const QColor kWithTransaction(0x3A, 0x6E, 0xA5);
const QColor kWithoutTransaction(0xE0, 0x8A, 0x2E);

// 1234567 → "1,234,567" (the same in every locale, as the CSV's figures).
QString Thousands(double Value) {
  // llround rounds half away from zero before the digits are grouped, so 1234.5 becomes "1235".
  QString digits = QString::number(static_cast<long long>(std::llround(Value)));
  // Groups of three are inserted from the right and the loop stops before a leading minus sign.
  // For example, "-1234567" (size 8) gets a comma at 5 and then at 2, giving "-1,234,567"; for
  // "-123" the loop stops at once, since digits[0] is '-'.
  for (int i = digits.size() - 3; i > 0 && digits[i - 1] != QLatin1Char('-'); i -= 3)
    digits.insert(i, QLatin1Char(','));
  return digits;
}

// The scale's top: the largest value rounded up to 1, 2 or 5 times a power of ten.
double NiceTop(double Max) {
  // A chart whose largest value is zero or negative still gets a scale from 0 to 1, and log10 is
  // never given a non-positive value.
  if (Max <= 0) return 1;
  // Example: for Max 3400, log10 is 3.53, so power is 1000; 3400 is above 1000 and 2000 but not
  // above 5000, so the top is 5000. A Max of exactly 10000 gives power 10000 and a top of 10000.
  const double power = std::pow(10.0, std::floor(std::log10(Max)));
  for (double step : {1.0, 2.0, 5.0, 10.0})
    if (Max <= step * power) return step * power;
  return 10 * power;
}

}  // namespace

// ---- TBarChart ----

TBarChart::TBarChart(QWidget* Parent) : QWidget(Parent) {
  setMinimumSize(320, 200);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TBarChart::SetBars(std::vector<TBar> Bars) {
  FBars = std::move(Bars);
  update();
}

void TBarChart::SetTitle(const QString& Title) {
  FTitle = Title;
  update();
}

QImage TBarChart::Render(QSize Size) const {
  QImage image(Size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setFont(font());
  Paint(p, QRect(QPoint(0, 0), Size));
  return image;
}

void TBarChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  Paint(p, rect());
}

void TBarChart::Paint(QPainter& P, QRect Area) const {
  P.setRenderHint(QPainter::Antialiasing);
  const QFontMetrics fm(P.font());
  const int line = fm.height();
  // The title takes the first text line; the plot below starts two lines down so that the legend
  // row fits between them.
  if (!FTitle.isEmpty()) P.drawText(QRect(Area.left(), Area.top() + 4, Area.width(), line), Qt::AlignCenter, FTitle);
  if (FBars.empty()) {
    P.setPen(Qt::gray);
    P.drawText(Area, Qt::AlignCenter, QStringLiteral("No results yet"));
    return;
  }
  int labelLines = 1;
  // The label area under the plot is as tall as the label with the most lines. ShowResults' labels
  // have three lines each.
  for (const TBar& b : FBars) labelLines = std::max<int>(labelLines, b.Label.count(QLatin1Char('\n')) + 1);
  const double top = NiceTop(std::max_element(FBars.begin(), FBars.end(), [](const TBar& A, const TBar& B) {
                               return A.Value < B.Value;
                             })->Value);
  // The left margin is as wide as the widest scale figure (the top's) plus a gap, so the figures
  // at the left never overlap the plot.
  const int left = Area.left() + fm.horizontalAdvance(Thousands(top)) + 12;
  const QRect plot(QPoint(left, Area.top() + 2 * line + 8),
                   QPoint(Area.right() - 10, Area.bottom() - labelLines * line - 8));
  // In an area too small for a plot, only the title is drawn; the scale, legend and bars are
  // skipped rather than drawn inverted.
  if (plot.width() < 10 || plot.height() < 10) return;

  // The scale: five lines from 0 to the top.
  for (int k = 0; k <= 4; ++k) {
    // Integer division places the five lines at 0, 1/4, 1/2, 3/4 and all of the plot's height;
    // their labels are top times k/4.
    const int y = plot.bottom() - plot.height() * k / 4;
    P.setPen(QColor(0xE0, 0xE0, 0xE0));
    P.drawLine(plot.left(), y, plot.right(), y);
    P.setPen(Qt::black);
    P.drawText(QRect(Area.left(), y - line / 2, left - Area.left() - 6, line), Qt::AlignRight | Qt::AlignVCenter,
               Thousands(top * k / 4));
  }
  P.drawLine(plot.bottomLeft(), plot.bottomRight());

  // The legend, top right.
  const QString on = QStringLiteral("with transaction"), off = QStringLiteral("without");
  // The legend starts far enough left of the plot's right edge that both swatch-and-text entries
  // fit before it.
  int x = plot.right() - fm.horizontalAdvance(on) - fm.horizontalAdvance(off) - 2 * line - 16;
  const int ly = Area.top() + line + 6;
  for (const auto& [text, colour] : {std::pair{on, kWithTransaction}, std::pair{off, kWithoutTransaction}}) {
    P.fillRect(QRect(x, ly + 2, line - 4, line - 4), colour);
    P.drawText(QPoint(x + line, ly + fm.ascent()), text);
    x += line + fm.horizontalAdvance(text) + 12;
  }

  // Each bar gets an equal slot of the plot's width and is 70% of it, at least 2 pixels, centred
  // in the slot. Example: a width of 600 and 12 bars give slot 50, a bar 35 wide and an offset of
  // 7.5.
  const double slot = static_cast<double>(plot.width()) / FBars.size();
  const double width = std::max(2.0, slot * 0.7);
  for (std::size_t i = 0; i < FBars.size(); ++i) {
    const TBar& b = FBars[i];
    const double x0 = plot.left() + slot * i + (slot - width) / 2;
    // The top is at least the largest value, so the fraction is at most 1; the clamp turns a
    // negative value into an empty bar.
    const double h = plot.height() * std::clamp(b.Value / top, 0.0, 1.0);
    const QRectF bar(x0, plot.bottom() - h, width, h);
    P.fillRect(bar, b.Other ? kWithoutTransaction : kWithTransaction);
    P.setPen(Qt::black);
    // Values from 10000 up are shown in thousands, rounded: 12600 becomes "13k", and 9999 stays
    // "9,999".
    const QString value = b.Value >= 10000 ? Thousands(b.Value / 1000) + QStringLiteral("k") : Thousands(b.Value);
    P.drawText(QRectF(plot.left() + slot * i, bar.top() - line - 2, slot, line), Qt::AlignCenter, value);
    // The label box spans the whole slot, not just the bar, and is as tall as the tallest label.
    P.drawText(QRectF(plot.left() + slot * i, plot.bottom() + 4, slot, labelLines * line),
               Qt::AlignHCenter | Qt::AlignTop, b.Label);
  }
}

// ---- TCompareDialog ----

TCompareDialog::TCompareDialog(TLumbraDatabase& Db, platform::TDataSet& Dataset, const std::string& TableName,
                               TFileDialogService& Files, QWidget* Parent)
    : QDialog(Parent), FDb(Db), FDataset(Dataset), FTableName(TableName), FFiles(Files) {
  setWindowTitle(QStringLiteral("Compare settings \u2013 ") + QString::fromStdString(TableName));
  setModal(true);
  auto* layout = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("Records per cell"), this));
  EditRows = new QLineEdit(QStringLiteral("10000"), this);
  EditRows->setMaximumWidth(100);
  top->addWidget(EditRows);
  top->addSpacing(16);
  top->addWidget(new QLabel(QStringLiteral("Runs per cell (median)"), this));
  SpinRepeat = new QSpinBox(this);
  SpinRepeat->setRange(1, 99);
  SpinRepeat->setValue(1);
  top->addWidget(SpinRepeat);
  top->addStretch(1);
  layout->addLayout(top);

  auto* choices = new QHBoxLayout;
  auto* syncBox = new QGroupBox(QStringLiteral("Synchronous"), this);
  auto* syncLayout = new QVBoxLayout(syncBox);
  const char* syncTexts[] = {"SyncOff", "SyncNormal", "SyncFull"};
  for (int i = 0; i < 3; ++i) {
    CheckSync[i] = new QCheckBox(QString::fromUtf8(syncTexts[i]), syncBox);
    CheckSync[i]->setChecked(true);
    syncLayout->addWidget(CheckSync[i]);
  }
  auto* journalBox = new QGroupBox(QStringLiteral("Journal mode"), this);
  auto* journalLayout = new QGridLayout(journalBox);
  // One box per journal mode value from 0 through jmWal, indexed by the mode's value, so Choices
  // can look a box up by mode. The grid puts three per column.
  for (int i = 0; i <= jmWal; ++i) {
    CheckJournal[i] = new QCheckBox(QString::fromUtf8(JournalName(static_cast<TLumbraJournalMode>(i))), journalBox);
    CheckJournal[i]->setChecked(i == jmDelete || i == jmWal);
    journalLayout->addWidget(CheckJournal[i], i % 3, i / 3);
  }
  auto* transactionBox = new QGroupBox(QStringLiteral("Transaction"), this);
  auto* transactionLayout = new QVBoxLayout(transactionBox);
  CheckTransactionOn = new QCheckBox(QStringLiteral("Use transaction"), transactionBox);
  CheckTransactionOff = new QCheckBox(QStringLiteral("Row by row"), transactionBox);
  CheckTransactionOn->setChecked(true);
  CheckTransactionOff->setChecked(true);
  transactionLayout->addWidget(CheckTransactionOn);
  transactionLayout->addWidget(CheckTransactionOff);
  choices->addWidget(syncBox);
  choices->addWidget(journalBox);
  choices->addWidget(transactionBox);
  layout->addLayout(choices);

  auto* buttons = new QHBoxLayout;
  ButtonRun = new QPushButton(QStringLiteral("&Run"), this);
  ButtonSave = new QPushButton(QStringLiteral("&Save chart as PNG…"), this);
  ButtonClose = new QPushButton(QStringLiteral("Close"), this);
  ButtonSave->setEnabled(false);
  buttons->addWidget(ButtonRun);
  buttons->addWidget(ButtonSave);
  buttons->addStretch(1);
  buttons->addWidget(ButtonClose);
  layout->addLayout(buttons);

  LabelCell = new QLabel(QStringLiteral("Choose the settings to compare and press Run."), this);
  layout->addWidget(LabelCell);
  Progress = new QProgressBar(this);
  // A range of 0 to 1 rather than 0 to 0, because Qt shows an equal minimum and maximum as a busy
  // bar; the idle bar stays empty.
  Progress->setRange(0, 1);
  Progress->setValue(0);
  layout->addWidget(Progress);

  Table = new QTableWidget(0, 6, this);
  Table->setHorizontalHeaderLabels({QStringLiteral("Synchronous"), QStringLiteral("Journal"),
                                    QStringLiteral("Transaction"), QStringLiteral("Records"), QStringLiteral("Seconds"),
                                    QStringLiteral("Records/s")});
  Table->verticalHeader()->setVisible(false);
  Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  layout->addWidget(Table, 1);
  Chart = new TBarChart(this);
  layout->addWidget(Chart, 2);
  resize(720, 720);

  connect(ButtonRun, &QPushButton::clicked, this, [this] { RunMatrix(); });
  connect(ButtonSave, &QPushButton::clicked, this, [this] { SaveChartClick(); });
  connect(ButtonClose, &QPushButton::clicked, this, [this] { reject(); });
}

TCompareDialog::~TCompareDialog() = default;

bool TCompareDialog::Choices(TMatrixChoices& Choices, QString& Error) const {
  TMatrixChoices c;
  // RecordsCountFromText gives a value below 1 for text that is not a usable count, and that case
  // is refused here.
  c.Rows = RecordsCountFromText(EditRows->text().toStdString());
  if (c.Rows < 1) {
    Error = QStringLiteral("The number of records must be a whole number from 1 to 2147483647, not \"%1\".")
                .arg(EditRows->text());
    return false;
  }
  c.Repeat = SpinRepeat->value();
  c.Syncs.clear();
  for (int i = 0; i < 3; ++i)
    if (CheckSync[i]->isChecked()) c.Syncs.push_back(static_cast<TLumbraSynchronous>(i));
  c.Journals.clear();
  // The order of this list, not the boxes' index order, sets the order of the journal modes in the
  // matrix.
  for (TLumbraJournalMode m : {jmDelete, jmTruncate, jmPersist, jmMemory, jmWal, jmOff})  // as the CLI lists them
    if (CheckJournal[m]->isChecked()) c.Journals.push_back(m);
  c.Transactions.clear();
  if (CheckTransactionOn->isChecked()) c.Transactions.push_back(true);
  if (CheckTransactionOff->isChecked()) c.Transactions.push_back(false);
  if (c.Syncs.empty() || c.Journals.empty() || c.Transactions.empty()) {
    Error = QStringLiteral("Tick at least one synchronous mode, one journal mode and one transaction setting.");
    return false;
  }
  // Choices is written only on success; on failure the caller's value is left as it was and only
  // Error is set.
  Choices = c;
  return true;
}

bool TCompareDialog::RunMatrix() {
  // ProcessMessages pumps events during a run, so a second click on Run could otherwise start a
  // nested run.
  if (FRunning) return false;
  TMatrixChoices choices;
  QString error;
  if (!FDb.Connected() || FTableName.empty())
    error = QStringLiteral("Open a database and choose a table first.");
  else
    Choices(choices, error);
  if (!error.isEmpty()) {
    platform::Application().MessageDlg(error.toStdString(), platform::mtError, {platform::mbOK}, 0);
    return false;
  }
  FCells = MatrixCells(choices);
  FRows = choices.Rows;
  // Clears the table and chart of a previous matrix before anything is measured.
  ShowResults();  // empty until the first cell is measured
  const int runs = static_cast<int>(FCells.size()) * choices.Repeat;
  // Each run gets 1000 progress steps, so SetProgressPosition can show the progress inside a run
  // as well as the runs already done.
  Progress->setRange(0, runs * 1000);
  Progress->setValue(0);

  TAddRecordsSettings settings;
  settings.TableName = FTableName;
  settings.DecimalSeparator = QLocale::system().decimalPoint().toStdString();
  // The journal mode the connection had goes back when the matrix is done:
  // the window itself offers no journal setting.
  const TLumbraJournalMode journal = FDb.Options().JournalMode();

  FRunning = true;
  for (QWidget* w : std::initializer_list<QWidget*>{ButtonRun, ButtonSave, ButtonClose}) w->setEnabled(false);
  TAddRecordsRun run(FDb, FDataset, *this);
  TAddRecordsResult failure;
  const auto onCell = [&](std::size_t Index, const TMatrixCell& Cell, int RunNo) {
    // Counts the runs before this one. Example: with Repeat 3, cell Index 2 and RunNo 2, the
    // result is 2*3+1 = 7.
    FRunIndex = static_cast<int>(Index) * choices.Repeat + RunNo - 1;
    Progress->setValue(FRunIndex * 1000);
    QString text = QStringLiteral("Measuring cell %1 of %2: %3")
                       .arg(Index + 1)
                       .arg(FCells.size())
                       .arg(QString::fromStdString(CellLabel(Cell)));
    if (choices.Repeat > 1) text += QStringLiteral(" (run %1 of %2)").arg(RunNo).arg(choices.Repeat);
    LabelCell->setText(text);
    // ShowResults is called when a new cell starts its first run, so the previous cell's finished
    // figures appear while the next is measured.
    if (Index > 0 && RunNo == 1) ShowResults();  // the cells measured so far
  };
  const bool ok = addrecords::RunMatrix(run, settings, choices, FCells, onCell, failure);
  try {
    // The journal mode is restored even after a failed run. A failure to restore is shown but does
    // not stop the buttons from being re-enabled below.
    FDb.Options().SetJournalMode(journal);
  } catch (const std::exception& e) {
    platform::Application().ShowException(e);
  }
  FRunning = false;
  for (QWidget* w : std::initializer_list<QWidget*>{ButtonRun, ButtonClose}) w->setEnabled(true);
  // After a failure, the bar stays at the start of the run that stopped.
  Progress->setValue(ok ? Progress->maximum() : FRunIndex * 1000);
  ShowResults();
  // Save is enabled only when at least one cell was measured, so an early failure leaves it
  // disabled.
  ButtonSave->setEnabled(!Chart->Bars().empty());
  LabelCell->setText(ok ? QStringLiteral("Done: %1 cells of %2 records.").arg(FCells.size()).arg(FRows)
                        : QStringLiteral("Stopped at cell %1: %2")
                              .arg(FRunIndex / choices.Repeat + 1)
                              .arg(QString::fromStdString(ErrorText(failure))));
  return ok;
}

void TCompareDialog::ShowResults() {
  // The table is rebuilt from the start on every call, so repeated calls do not add rows twice.
  Table->setRowCount(0);
  std::vector<TBarChart::TBar> bars;
  for (const TMatrixCell& cell : FCells) {
    // Cells not yet measured have no timings and get neither a row nor a bar.
    if (cell.Seconds.empty()) continue;
    const int row = Table->rowCount();
    Table->insertRow(row);
    const QString texts[] = {QString::fromUtf8(SyncName(cell.Sync)),
                             QString::fromUtf8(JournalName(cell.Journal)),
                             QString::fromUtf8(TransactionName(cell.Transaction)),
                             Thousands(cell.Median.RowsAdded),
                             QString::number(cell.SecondsStats().Median, 'f', 4),
                             Thousands(cell.RowsPerSecond())};
    for (int c = 0; c < 6; ++c) {
      auto* item = new QTableWidgetItem(texts[c]);
      if (c >= 3) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      Table->setItem(row, c, item);
    }
    // Bars of cells without a transaction are marked Other and so drawn in the second colour.
    bars.push_back({QStringLiteral("%1\n%2\n%3").arg(texts[0], texts[1], cell.Transaction ? "tr on" : "tr off"),
                    cell.RowsPerSecond(), !cell.Transaction});
  }
  Chart->SetTitle(QStringLiteral("Records per second, %1 records a run").arg(Thousands(FRows)));
  Chart->SetBars(std::move(bars));
}

bool TCompareDialog::SaveChart(const QString& FileName) const {
  // A chart that has never been shown has no real size, so the picture uses its 640 × 300 size
  // hint.
  const QSize size = Chart->isVisible() ? Chart->size() : Chart->sizeHint();
  return Chart->Render(size).save(FileName, "PNG");
}

void TCompareDialog::SaveChartClick() {
  if (FRunning) return;
  QString name = QStringLiteral("compare.png");
  // "compare.png" is the suggested name. A cancelled dialog or an empty name writes nothing.
  if (!FFiles.GetSaveFileName(this, name) || name.isEmpty()) return;
  if (!SaveChart(name))
    platform::Application().MessageDlg("Cannot write the picture " + name.toStdString() + ".", platform::mtError,
                                       {platform::mbOK}, 0);
}

void TCompareDialog::reject() {
  // Close, Escape and the title bar all come here, so none of them can close the dialog while a
  // run is still using the database.
  if (!FRunning) QDialog::reject();
}

// The bar's range covers the whole matrix and was set in RunMatrix, so a single run's maximum is
// ignored.
void TCompareDialog::SetProgressMax(std::int32_t) {}

void TCompareDialog::SetProgressPosition(std::int32_t Value) {
  // Redrawn 25 times a second at most, and at the last row.
  const auto now = std::chrono::steady_clock::now();
  // The row that completes a run is always drawn.
  if (Value < FRows && now - FShown < std::chrono::milliseconds(40)) return;
  FShown = now;
  // The fraction of this run fills the run's 1000-step share. Example: FRows 10000, Value 2500 and
  // FRunIndex 3 give 3250. max(FRows, 1) keeps the division away from zero.
  Progress->setValue(FRunIndex * 1000 + static_cast<int>(1000.0 * Value / std::max(FRows, 1)));
}

// Pumping events here is what lets the bar, the label and the table repaint during the run.
void TCompareDialog::ProcessMessages() { platform::Application().ProcessMessages(); }

void TCompareDialog::ShowError(const std::exception& E) { platform::Application().ShowException(E); }

}  // namespace lumbra::addrecords
