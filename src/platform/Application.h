// The services a GUI application gives the component set: the modal message
// dialog, the screen cursor, the default error display and processing of
// pending messages. The library calls the current services object; the
// headless default answers at once without blocking. The desktop utility
// installs its own; tests install recorders.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/Set.h"

namespace lumbra::platform {

enum TMsgDlgType : std::uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : std::uint8_t {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp,
  mbClose
};
using TMsgDlgButtons = Set<TMsgDlgBtn>;

// Dialog results.
enum TModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8,
  mrNoToAll = 9,
  mrYesToAll = 10,
  mrClose = 11
};

enum TCursor : int { crDefault = 0, crHourGlass = -11, crSQLWait = -17 };

class ApplicationServices {
 public:
  virtual ~ApplicationServices() = default;
  // Shows Msg modally and returns the button chosen.
  virtual int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) = 0;
  virtual void SetCursor(TCursor Cursor) = 0;
  virtual TCursor Cursor() const = 0;
  // The default error display; the silent abort is never shown.
  virtual void ShowException(const std::exception& E) = 0;
  // Lets the user interface handle what is pending. Must be cheap when
  // nothing is pending: it is called once per row of long loops.
  virtual void ProcessMessages() = 0;
};

// Headless default: MessageDlg answers with the safest button offered (No,
// then Cancel, then OK), the cursor is only remembered, errors go to stderr.
// A question offering both Yes and No gets the answer the application chose
// with SetQuestionAnswer (mrNo unless changed).
class HeadlessApplication : public ApplicationServices {
 public:
  int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) override;
  // mrYes or mrNo; any other value counts as mrNo.
  void SetQuestionAnswer(TModalResult Answer) { FQuestionAnswer = Answer == mrYes ? mrYes : mrNo; }
  TModalResult QuestionAnswer() const { return FQuestionAnswer; }
  void SetCursor(TCursor Cursor) override { FCursor = Cursor; }
  TCursor Cursor() const override { return FCursor; }
  void ShowException(const std::exception& E) override;
  void ProcessMessages() override {}

 private:
  TCursor FCursor = crDefault;
  TModalResult FQuestionAnswer = mrNo;
};

ApplicationServices& Application();
// The headless services that answer while no other services are installed
// (their question answer is the one a run without a window gives).
HeadlessApplication& Headless();
// Installs Services (not owned) as the current services; nullptr restores the
// headless default. Returns the previous ones.
ApplicationServices* SetApplication(ApplicationServices* Services);

}  // namespace lumbra::platform
