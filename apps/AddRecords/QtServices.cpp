// The Qt desktop services (see QtServices.h).
#include "AddRecords/QtServices.h"

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>

#include "platform/Exceptions.h"

namespace lumbra::addrecords {

bool TQtFileDialog::GetOpenFileName(QWidget* Parent, QString& FileName) {
  QFileDialog dialog(Parent);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // A dialog that is accepted but has no selected file counts as a cancel; on false FileName keeps
  // what it held.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  FileName = dialog.selectedFiles().first();
  return true;
}

bool TQtFileDialog::GetSaveFileName(QWidget* Parent, QString& FileName) {
  QFileDialog dialog(Parent);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The caller's FileName is preselected as the proposed name and is replaced only when the dialog
  // is accepted.
  dialog.selectFile(FileName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  FileName = dialog.selectedFiles().first();
  return true;
}

namespace {

struct ButtonMap {
  platform::TMsgDlgBtn Button;
  QMessageBox::StandardButton Qt;
  int Result;
};

// Each row links a platform button to its Qt standard button and to the modal result Show returns
// for it.
constexpr ButtonMap Buttons[] = {
    {platform::mbYes, QMessageBox::Yes, platform::mrYes},
    {platform::mbNo, QMessageBox::No, platform::mrNo},
    {platform::mbOK, QMessageBox::Ok, platform::mrOk},
    {platform::mbCancel, QMessageBox::Cancel, platform::mrCancel},
    {platform::mbAbort, QMessageBox::Abort, platform::mrAbort},
    {platform::mbRetry, QMessageBox::Retry, platform::mrRetry},
    {platform::mbIgnore, QMessageBox::Ignore, platform::mrIgnore},
    {platform::mbAll, QMessageBox::YesToAll, platform::mrAll},
    {platform::mbNoToAll, QMessageBox::NoToAll, platform::mrNoToAll},
    {platform::mbYesToAll, QMessageBox::YesToAll, platform::mrYesToAll},
    {platform::mbHelp, QMessageBox::Help, platform::mrNone},
    {platform::mbClose, QMessageBox::Close, platform::mrClose},
};

}  // namespace

int TQtMessageBox::Show(QWidget* Parent, platform::TMsgDlgType DlgType, const QString& Text,
                        platform::TMsgDlgButtons ButtonSet) {
  QMessageBox box(Parent);
  switch (DlgType) {
    case platform::mtWarning:
      box.setIcon(QMessageBox::Warning);
      break;
    case platform::mtError:
      box.setIcon(QMessageBox::Critical);
      break;
    case platform::mtInformation:
      box.setIcon(QMessageBox::Information);
      break;
    case platform::mtConfirmation:
      box.setIcon(QMessageBox::Question);
      break;
    default:
      box.setIcon(QMessageBox::NoIcon);
      break;
  }
  box.setWindowTitle(QApplication::applicationName());
  box.setText(Text);
  // Only the platform buttons asked for become Qt buttons; an empty set gets Ok alone, so the box
  // can still be closed.
  QMessageBox::StandardButtons qtButtons;
  for (const ButtonMap& b : Buttons)
    if (ButtonSet.Contains(b.Button)) qtButtons |= b.Qt;
  if (!qtButtons) qtButtons = QMessageBox::Ok;
  box.setStandardButtons(qtButtons);
  // A question's default (Enter) keeps what is there.
  if (ButtonSet.Contains(platform::mbYes) && ButtonSet.Contains(platform::mbNo)) box.setDefaultButton(QMessageBox::No);
  const int chosen = box.exec();
  // The result comes from the first row whose Qt button was chosen and whose platform button was
  // asked for.
  for (const ButtonMap& b : Buttons)
    if (chosen == b.Qt && ButtonSet.Contains(b.Button)) return b.Result;
  // A choice with no such row gives mrOk if it was Ok (the button added for an empty set) and
  // mrCancel otherwise, such as a box closed with Escape.
  return chosen == QMessageBox::Ok ? platform::mrOk : platform::mrCancel;
}

TQtApplication::~TQtApplication() {
  // An override cursor still set would outlive the services, so it is taken off here.
  if (FOverride) QGuiApplication::restoreOverrideCursor();
}

int TQtApplication::MessageDlg(const std::string& Msg, platform::TMsgDlgType DlgType, platform::TMsgDlgButtons Buttons,
                               int HelpCtx) {
  return FMessageBox.Show(FMainWindow, DlgType, QString::fromStdString(Msg), Buttons);
}

void TQtApplication::SetCursor(platform::TCursor Cursor) {
  FCursor = Cursor;
  // Qt stacks override cursors, so the old one is restored before another is set; repeated calls
  // keep at most one on the stack. Any cursor other than crDefault shows the wait cursor.
  if (FOverride) {
    QGuiApplication::restoreOverrideCursor();
    FOverride = false;
  }
  if (Cursor != platform::crDefault) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    FOverride = true;
  }
}

void TQtApplication::ShowException(const std::exception& E) {
  // The silent abort ends an operation without a message box.
  if (dynamic_cast<const platform::EAbort*>(&E)) return;
  FMessageBox.Show(FMainWindow, platform::mtError, QString::fromStdString(platform::ErrorDisplayText(E)),
                   {platform::mbOK});
}

void TQtApplication::ProcessMessages() {
  // Called once per row of a run: the clock is read every 16th call only.
  if ((++FProcessCalls & 15u) != 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - FLastProcess < std::chrono::milliseconds(5)) return;
  QCoreApplication::processEvents();
  // The time is taken after processEvents, so the 5 ms gap is counted from the end of the last
  // processing.
  FLastProcess = std::chrono::steady_clock::now();
}

}  // namespace lumbra::addrecords
