// The window's run beside the command-line run: the same 100,000 rows (10,000
// with --quick) into the demo table, each side from a fresh file in a child
// process, interleaved, medians compared. The window runs offscreen, with
// its progress bar, elapsed-time panel and message pumping, driven through
// its handlers as a user's clicks would. Prints
//   window: ratio R (lumbra-window X s, lumbra-cli Y s)
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AddRecords/AddRecordsComponents.h"
#include "AddRecords/AddRecordsRun.h"
#include "AddRecords/DemoDatabase.h"
#include "AddRecords/Form1.h"
#include "AddRecords/QtServices.h"
#include "BenchSupport.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "platform/Application.h"
#include "platform/Component.h"

using namespace lumbra;
using namespace lumbra::addrecords;
using namespace lumbra::bench;

namespace {

class FixedFile : public TFileDialogService {
 public:
  explicit FixedFile(std::string File) : FFile(std::move(File)) {}
  bool GetOpenFileName(QWidget*, QString& FileName) override {
    FileName = QString::fromStdString(FFile);
    return true;
  }

 private:
  std::string FFile;
};

double WindowRun(const std::string& File, int Rows) {
  int argc = 1;
  char name[] = "window_bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  TQtMessageBox messageBox;
  TQtApplication services(messageBox);
  platform::SetApplication(&services);
  double seconds = -1;
  {
    FixedFile dialog(File);
    TForm1 form(dialog);
    services.SetMainWindow(&form);
    form.show();
    QApplication::processEvents();
    form.SbOpenDatabaseClick();
    const int index = form.TableList->findText(QString::fromLatin1(kTable));
    form.TableList->setCurrentIndex(index);
    form.TableListChange();
    form.EditRecordsCount->setText(QString::number(Rows));
    form.CbSyncMode->setCurrentIndex(0);
    form.SbAddRecordsClick();
    if (form.LastRun().RowsAdded == Rows && !form.LastRun().Failed)
      seconds = form.LastRun().ElapsedSeconds;
    else
      std::exit(5);
    services.SetMainWindow(nullptr);
  }
  platform::SetApplication(nullptr);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  std::string dir = "/tmp";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick")
      quick = true;
    else if (a == "--dir" && i + 1 < argc)
      dir = argv[++i];
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const int reps = quick ? 3 : 7;  // the machine is noisy: medians of seven
  const int rows = quick ? 10000 : 100000;
  const std::string file = dir + "/lumbra_window_bench.lb3";
  std::vector<double> window, cli;
  for (int k = 0; k < reps; ++k) {
    FreshDemo(file);
    window.push_back(InChild([&] { return Sample{WindowRun(file, rows), 0}; }).Seconds);
    FreshDemo(file);
    cli.push_back(InChild([&] { return Sample{CliWrite(file, rows, true, syncOff), 0}; }).Seconds);
  }
  const double w = Median(window), c = Median(cli);
  double low = 0, high = 0;
  for (std::size_t k = 0; k < window.size(); ++k) {
    const double q = window[k] / cli[k];
    if (k == 0 || q < low) low = q;
    if (k == 0 || q > high) high = q;
  }
  std::printf("window: ratio %.3f (lumbra-window %.4f s, lumbra-cli %.4f s)  [%d rows]  [pairs %.3f-%.3f]\n", w / c, w,
              c, rows, low, high);
  std::remove(file.c_str());
  return 0;
}
