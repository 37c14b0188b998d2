// TCompareDialog, the window's "Compare settings…" dialog: runs the
// add-records run over a matrix of settings (synchronous modes × journal
// modes × transaction on/off, the same number of rows in each cell) on the
// window's database and table, with a progress bar and the cell being
// measured, then shows the table of results and a bar chart of the rows per
// second, which it can save as PNG. TBarChart paints the chart with Qt's own
// painter. The dialog uses the window's Db and Dataset (not owned) and is
// modal: nothing else touches them while it runs.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>
#include <QWidget>
#include <chrono>
#include <vector>

#include "AddRecords/AddRecordsMatrix.h"
#include "AddRecords/AddRecordsRun.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace lumbra {
class TLumbraDatabase;
}
namespace lumbra::platform {
class TDataSet;
}

namespace lumbra::addrecords {

class TFileDialogService;

// Vertical bars with a label under each and the value above it, on a scale
// from 0 to the largest value; a second colour for the bars marked Other
// (cells without a transaction).
class TBarChart : public QWidget {
 public:
  struct TBar {
    QString Label;  // may hold line breaks
    double Value = 0;
    bool Other = false;
  };
  explicit TBarChart(QWidget* Parent = nullptr);
  void SetBars(std::vector<TBar> Bars);
  const std::vector<TBar>& Bars() const { return FBars; }
  void SetTitle(const QString& Title);
  // The chart painted on a white image of Size (the widget need not be shown).
  QImage Render(QSize Size) const;
  QSize sizeHint() const override { return {640, 300}; }

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  void Paint(QPainter& P, QRect Area) const;
  std::vector<TBar> FBars;
  QString FTitle;
};

class TCompareDialog : public QDialog, private TAddRecordsView {
 public:
  // TableName: the table to fill (the window's choice); Files: asked for the
  // PNG's name. None is owned; all must outlive the dialog.
  TCompareDialog(TLumbraDatabase& Db, platform::TDataSet& Dataset, const std::string& TableName,
                 TFileDialogService& Files, QWidget* Parent = nullptr);
  ~TCompareDialog() override;

  // ---- Controls (public, as the window's are) ----
  QLineEdit* EditRows;
  QSpinBox* SpinRepeat;
  QCheckBox* CheckSync[3];     // off, normal, full
  QCheckBox* CheckJournal[6];  // in TLumbraJournalMode order: delete, truncate, persist, memory, off, wal
  QCheckBox* CheckTransactionOn;
  QCheckBox* CheckTransactionOff;
  QPushButton* ButtonRun;
  QPushButton* ButtonSave;
  QPushButton* ButtonClose;
  QLabel* LabelCell;  // the cell being measured, then the outcome
  QProgressBar* Progress;
  QTableWidget* Table;
  TBarChart* Chart;

  // The choices as the controls give them; false with a message when they
  // give no matrix (no rows, no mode of some kind ticked).
  bool Choices(TMatrixChoices& Choices, QString& Error) const;
  // Runs the matrix the controls give (the Run button). False when it did
  // not run or a run failed (the error was shown).
  bool RunMatrix();
  bool Running() const { return FRunning; }
  const std::vector<TMatrixCell>& Cells() const { return FCells; }
  // Writes the chart as PNG (its shown size, or 640 × 300 before it is
  // shown). False when the file could not be written.
  bool SaveChart(const QString& FileName) const;
  // The Save button: asks for a name, then SaveChart; a failure is shown.
  void SaveChartClick();
  // Closes the dialog (Close, Escape, the title bar), but not while a run goes on.
  void reject() override;

 private:
  void SetProgressMax(std::int32_t Value) override;
  void SetProgressPosition(std::int32_t Value) override;
  void SetElapsedText(const std::string&) override {}
  void ProcessMessages() override;
  void ShowError(const std::exception& E) override;
  void ShowResults();

  TLumbraDatabase& FDb;
  platform::TDataSet& FDataset;
  std::string FTableName;
  TFileDialogService& FFiles;
  std::vector<TMatrixCell> FCells;
  bool FRunning = false;
  int FRunIndex = 0;  // runs finished before the current one
  std::int32_t FRows = 0;
  std::chrono::steady_clock::time_point FShown{};
};

}  // namespace lumbra::addrecords
