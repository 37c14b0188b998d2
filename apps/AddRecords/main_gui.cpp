// addrecords: the desktop utility. Starts the Qt application, installs the
// desktop services the component set calls, shows TForm1 and runs the
// message loop until the window is closed.
#include <signal.h>

#include <QApplication>

#include "AddRecords/Form1.h"
#include "AddRecords/QtServices.h"
#include "platform/Application.h"

int main(int argc, char** argv) {
  using namespace lumbra::addrecords;
  // A file-size limit ends a run as a full disk does, with SQLite's reason,
  // instead of killing the window in the middle of a write.
  signal(SIGXFSZ, SIG_IGN);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("AddRecords"));

  TQtMessageBox messageBox;
  TQtApplication services(messageBox);
  lumbra::platform::SetApplication(&services);
  int rc = 0;
  {
    TQtFileDialog fileDialog;
    TForm1 form(fileDialog);
    services.SetMainWindow(&form);
    form.show();
    rc = QApplication::exec();
    services.SetMainWindow(nullptr);
  }  // the window and its components go while the services are still installed
  lumbra::platform::SetApplication(nullptr);
  return rc;
}
