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
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "platform/Application.h"
#include "platform/Component.h"

using namespace lumbra;
using namespace lumbra::addrecords;

namespace {

constexpr char kTable[] = "bench";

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

class NullView : public TAddRecordsView {
 public:
  void SetProgressMax(std::int32_t) override {}
  void SetProgressPosition(std::int32_t) override {}
  void SetElapsedText(const std::string&) override {}
  void ProcessMessages() override {}
  void ShowError(const std::exception& E) override {
    std::fprintf(stderr, "bench: %s\n", E.what());
    std::exit(2);
  }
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
    if (form.LastRun().RowsAdded == Rows && !form.LastRun().Failed) seconds = form.LastRun().ElapsedSeconds;
    services.SetMainWindow(nullptr);
  }
  platform::SetApplication(nullptr);
  return seconds;
}

double CliRun(const std::string& File, int Rows) {
  platform::Component owner;
  const TAddRecordsComponents c = CreateAddRecordsComponents(owner);
  c.Db->SetFDatabase(File);
  c.Db->Open();
  c.Dataset->SetFDatasetName(kTable);
  NullView view;
  TAddRecordsRun run(*c.Db, *c.Dataset, view);
  TAddRecordsSettings settings;
  settings.TableName = kTable;
  settings.RecordsCount = Rows;
  settings.Synchronous = syncOff;
  const TAddRecordsResult r = run.Execute(settings);
  return r.RowsAdded == Rows ? r.ElapsedSeconds : -1;
}

template <typename Work>
double InChild(Work&& W) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(3);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const double s = W();
    if (write(fds[1], &s, sizeof s) != sizeof s) _exit(4);
    _exit(s < 0 ? 5 : 0);
  }
  close(fds[1]);
  double s = -1;
  const ssize_t n = read(fds[0], &s, sizeof s);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (n != sizeof s || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench: a window measurement failed\n");
    std::exit(1);
  }
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Fresh(const std::string& File) {
  std::remove(File.c_str());
  std::remove((File + "-journal").c_str());
  CreateDemoDatabase(File, kTable);
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  std::string dir = "/tmp";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") quick = true;
    else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const int reps = quick ? 3 : 5;
  const int rows = quick ? 10000 : 100000;
  const std::string file = dir + "/lumbra_window_bench.lb3";
  std::vector<double> window, cli;
  for (int k = 0; k < reps; ++k) {
    Fresh(file);
    window.push_back(InChild([&] { return WindowRun(file, rows); }));
    Fresh(file);
    cli.push_back(InChild([&] { return CliRun(file, rows); }));
  }
  const double w = Median(window), c = Median(cli);
  std::printf("window: ratio %.3f (lumbra-window %.4f s, lumbra-cli %.4f s)  [%d rows]\n", w / c, w, c, rows);
  std::remove(file.c_str());
  return 0;
}
