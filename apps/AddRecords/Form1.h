// TForm1, the utility's window: open a database file, choose a table, fill
// it with generated rows (the add-records run) and see the elapsed time. It
// owns the components Db and Dataset. The controls are public, as the
// fields of a form are, so tests and the screenshot tool can reach them.
#pragma once

#include <QWidget>
#include <chrono>
#include <functional>

#include "AddRecords/AddRecordsRun.h"
#include "platform/Component.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;

namespace lumbra {
class TLumbraDatabase;
class TLumbraDataset;
}  // namespace lumbra

namespace lumbra::addrecords {

class TFileDialogService;
class TCompareDialog;

// A rounded rectangle drawn behind a label.
class TShape : public QWidget {
 public:
  explicit TShape(QWidget* Parent);

 protected:
  void paintEvent(QPaintEvent* Event) override;
};

class TForm1 : public QWidget, private TAddRecordsView {
  Q_OBJECT

 public:
  // FileDialog: asked by "Open Database" (not owned; outlives the window).
  explicit TForm1(TFileDialogService& FileDialog, QWidget* Parent = nullptr);
  ~TForm1() override;

  // ---- Controls ----
  QFrame* Panel1;
  QToolButton* SbOpenDatabase;
  QToolButton* SbCloseDatabase;
  QToolButton* SbCompare;  // "Compare settings…": the matrix of settings on the chosen table
  TShape* Shape1;
  TShape* Shape2;
  TShape* Shape3;
  QLabel* Label1;
  QComboBox* TableList;
  QLabel* Label2;
  QLabel* Label4;
  QLineEdit* EditRecordsCount;
  QCheckBox* CheckBoxUseTransaction;
  QCheckBox* CheckBoxEmptyTable;
  QLabel* Label5;
  QComboBox* CbSyncMode;
  QFrame* Bevel1;
  QFrame* Bevel2;
  QLabel* Label3;
  QToolButton* SbAddRecords;
  QFrame* Panel2;
  QProgressBar* ProgressBar;
  QLabel* PanelEllapsedTime;

  // ---- Components (owned through FComponents) ----
  TLumbraDatabase* Db;
  TLumbraDataset* Dataset;

  // ---- Handlers ----
  // Each is called by its control through a guard that hands a raised error
  // to the application's error display.
  void FormCreate();
  void SbOpenDatabaseClick();
  void SbCloseDatabaseClick();
  void TableListChange();
  void SbAddRecordsClick();
  void FillTableList();
  // Opens the "Compare settings…" dialog on the chosen table (a message
  // when no database is open or no table chosen). OnCompareDialog, when set,
  // is handed the dialog before it is shown (tests drive it and close it).
  void SbCompareClick();
  std::function<void(TCompareDialog&)> OnCompareDialog;

  // What the last run did (tests, the screenshot tool).
  const TAddRecordsResult& LastRun() const { return FLastRun; }

 private:
  // The run's view: the progress bar, the elapsed-time panel, the
  // application's pending messages and error display.
  void SetProgressMax(std::int32_t Value) override;
  void SetProgressPosition(std::int32_t Value) override;
  void SetElapsedText(const std::string& Text) override;
  void ProcessMessages() override;
  void ShowError(const std::exception& E) override;

  void CreateControls();
  void FitFont();
  template <class Handler>
  void Guarded(Handler H);

  TFileDialogService& FFileDialog;
  std::int32_t FProgressPosition = 0;                      // the last row the run reported
  std::int32_t FProgressMax = 0;                           // the bar's maximum, as the run set it
  std::uint32_t FProgressCalls = 0;                        // reports since the clock was last read
  std::chrono::steady_clock::time_point FProgressShown{};  // the bar was last redrawn then
  platform::Component FComponents;                         // owner of Db and Dataset, like the form itself
  TAddRecordsResult FLastRun;
  bool FRunning = false;  // a run is going: its buttons are disabled
};

}  // namespace lumbra::addrecords
