// The desktop services of the Qt utility, each behind a small interface so
// tests can drive them: the file-open dialog, the modal message box, and
// TQtApplication, the application services the component set calls (message
// dialog, screen cursor, default error display, pending messages).
#pragma once

#include <QString>
#include <chrono>
#include <exception>

#include "platform/Application.h"

class QWidget;

namespace lumbra::addrecords {

class TFileDialogService {
 public:
  virtual ~TFileDialogService() = default;
  // Asks for a file to open. False when the user cancelled.
  virtual bool GetOpenFileName(QWidget* Parent, QString& FileName) = 0;
  // Asks for a file to save to, FileName holding the name proposed. False
  // when the user cancelled (and when a face offers no such dialog).
  virtual bool GetSaveFileName(QWidget* Parent, QString& FileName) { return false; }
};

// A non-native QFileDialog: no filter, any file name.
class TQtFileDialog : public TFileDialogService {
 public:
  bool GetOpenFileName(QWidget* Parent, QString& FileName) override;
  bool GetSaveFileName(QWidget* Parent, QString& FileName) override;
};

class TMessageBoxService {
 public:
  virtual ~TMessageBoxService() = default;
  // Shows Text modally with the buttons asked for; returns the modal result
  // (platform::mrOk, mrYes, ...) of the button chosen.
  virtual int Show(QWidget* Parent, platform::TMsgDlgType DlgType, const QString& Text,
                   platform::TMsgDlgButtons Buttons) = 0;
};

class TQtMessageBox : public TMessageBoxService {
 public:
  int Show(QWidget* Parent, platform::TMsgDlgType DlgType, const QString& Text,
           platform::TMsgDlgButtons Buttons) override;
};

// The application services of the Qt program. Install with
// platform::SetApplication; not owned by anyone but its creator.
class TQtApplication : public platform::ApplicationServices {
 public:
  explicit TQtApplication(TMessageBoxService& MessageBox) : FMessageBox(MessageBox) {}
  ~TQtApplication() override;

  // The window message boxes are modal to (may be null).
  void SetMainWindow(QWidget* Window) { FMainWindow = Window; }

  int MessageDlg(const std::string& Msg, platform::TMsgDlgType DlgType, platform::TMsgDlgButtons Buttons,
                 int HelpCtx) override;
  void SetCursor(platform::TCursor Cursor) override;
  platform::TCursor Cursor() const override { return FCursor; }
  // A modal message box with the error's message; nothing for the silent abort.
  void ShowException(const std::exception& E) override;
  // Handles pending events, at most once every few milliseconds: called per
  // row of a run, it then costs one clock read.
  void ProcessMessages() override;

 private:
  TMessageBoxService& FMessageBox;
  QWidget* FMainWindow = nullptr;
  platform::TCursor FCursor = platform::crDefault;
  bool FOverride = false;  // an override cursor is set
  std::chrono::steady_clock::time_point FLastProcess{};
  std::uint32_t FProcessCalls = 0;  // calls since the clock was last read
};

}  // namespace lumbra::addrecords
