// Application.cpp — the headless application services and the slot that
// holds the installed ones (see Application.h).
#include "platform/Application.h"

#include <cstdio>

#include "platform/Exceptions.h"

namespace lumbra::platform {

// Checks run in a fixed order, so the result depends on which buttons are offered: {mbOK,
// mbCancel} gives mrCancel, and {mbYes, mbNo, mbCancel} gives the stored question answer. Yes
// alone matches no rule and gives mrNone.
int HeadlessApplication::MessageDlg(const std::string&, TMsgDlgType, TMsgDlgButtons Buttons, int) {
  if (Buttons.Contains(mbYes) && Buttons.Contains(mbNo)) return FQuestionAnswer;
  if (Buttons.Contains(mbNo)) return mrNo;
  if (Buttons.Contains(mbCancel)) return mrCancel;
  if (Buttons.Contains(mbOK)) return mrOk;
  if (Buttons.Contains(mbClose)) return mrClose;
  return mrNone;
}

void HeadlessApplication::ShowException(const std::exception& E) {
  // The silent abort is dropped here; every other exception prints its display text on one stderr
  // line.
  if (dynamic_cast<const EAbort*>(&E)) return;
  std::fprintf(stderr, "%s\n", ErrorDisplayText(E).c_str());
}

namespace {
HeadlessApplication gHeadless;
// Starts at the headless instance, and SetApplication never stores null, so Application() always
// has an object to return.
ApplicationServices* gCurrent = &gHeadless;
}  // namespace

ApplicationServices& Application() { return *gCurrent; }

HeadlessApplication& Headless() { return gHeadless; }

ApplicationServices* SetApplication(ApplicationServices* Services) {
  ApplicationServices* previous = gCurrent;
  gCurrent = Services ? Services : &gHeadless;
  return previous;
}

}  // namespace lumbra::platform
