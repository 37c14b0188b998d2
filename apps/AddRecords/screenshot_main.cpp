// addrecords-screenshot OUT.png [ROWS]: renders the real window to a picture
// for the README. It creates a demo database in a temporary folder, opens it
// through the window's own handlers (the file dialog answered by the tool),
// chooses the table, runs ROWS rows (10000 by default) and grabs the window.
// addrecords-screenshot --compare OUT.png [ROWS]: the same database, then the
// "Compare settings…" dialog with its default matrix of ROWS rows a cell
// (2000 by default), grabbed when it is done. Runs offscreen.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <cstdio>
#include <cstring>

#include "AddRecords/CompareDialog.h"
#include "AddRecords/DemoDatabase.h"
#include "AddRecords/Form1.h"
#include "AddRecords/QtServices.h"
#include "platform/Application.h"

using namespace lumbra::addrecords;

namespace {

class TFixedFile : public TFileDialogService {
 public:
  explicit TFixedFile(QString FileName) : FFileName(std::move(FileName)) {}
  bool GetOpenFileName(QWidget*, QString& FileName) override {
    FileName = FFileName;
    return true;
  }

 private:
  QString FFileName;
};

// Errors go to stderr: there is nobody to close a message box.
class TPrintedMessages : public TMessageBoxService {
 public:
  int Show(QWidget*, lumbra::platform::TMsgDlgType, const QString& Text, lumbra::platform::TMsgDlgButtons) override {
    std::fprintf(stderr, "addrecords-screenshot: %s\n", Text.toUtf8().constData());
    ++Count;
    return lumbra::platform::mrOk;
  }
  int Count = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const bool compare = argc > 1 && std::strcmp(argv[1], "--compare") == 0;
  if (compare) {
    --argc;
    ++argv;
  }
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: addrecords-screenshot [--compare] OUT.png [ROWS]\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  const QString rows = argc == 3 ? QString::fromLocal8Bit(argv[2])
                       : compare ? QStringLiteral("2000")
                                 : QStringLiteral("10000");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("AddRecords"));

  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("demo.lb3"));
  CreateDemoDatabase(file.toStdString(), "demo");

  TPrintedMessages messages;
  TQtApplication services(messages);
  lumbra::platform::SetApplication(&services);
  bool ok = false;
  {
    TFixedFile dialog(file);
    TForm1 form(dialog);
    form.show();
    form.SbOpenDatabase->click();
    form.TableList->setCurrentIndex(form.TableList->findText(QStringLiteral("demo")));
    form.TableListChange();
    if (compare) {
      form.OnCompareDialog = [&](TCompareDialog& d) {
        d.EditRows->setText(rows);
        d.show();
        ok = d.RunMatrix();
        QApplication::processEvents();
        ok = ok && messages.Count == 0 && d.grab().save(out, "PNG");
        d.reject();
      };
      form.SbCompare->click();
    } else {
      form.EditRecordsCount->setText(rows);
      form.SbAddRecords->click();
      QApplication::processEvents();
      ok = messages.Count == 0 && form.grab().save(out, "PNG");
    }
    form.SbCloseDatabase->click();
  }
  lumbra::platform::SetApplication(nullptr);
  if (!ok) std::fprintf(stderr, "addrecords-screenshot: no picture written\n");
  return ok ? 0 : 1;
}
