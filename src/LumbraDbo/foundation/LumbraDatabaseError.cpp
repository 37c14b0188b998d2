// LumbraDatabaseError.cpp — the verbose levels, the last error and the log's
// five-line entries.
#include "LumbraDbo/foundation/LumbraDatabaseError.h"

#include "LumbraErrorLang.h"
#include "platform/Component.h"
#include "platform/Exceptions.h"
#include "platform/db/DbCommon.h"

namespace lumbra {

// The last code starts at -1 from its member initializer, the message as the "no error" text and
// the time as the creation time, so GetLastError has an answer before any report.
TLumbraDatabaseError::TLumbraDatabaseError(TLumbraDatabase* Database)
    : FDatabase(Database), FLastErrorMsg(LumbraMsg(msgNoError)), FLastErrorTime(platform::Now()) {}

void TLumbraDatabaseError::ReportError(const std::string& Msg, int ErrorCode, TLumbraVerboseLevel VerboseLevel,
                                       const platform::Component* Component, int SqliteCode,
                                       const std::string& SqliteMessage, const std::string& Reason) {
  // Level 1 is the only one that returns to the caller; levels 2 and 3 end in a throw, and level 0
  // or any value above 3 reaches the default case and ends the operation through the platform's
  // silent abort.
  switch (VerboseLevel) {
    case kRecord:
      AddErrorToLog(Msg, ErrorCode, Component);
      return;
    // RaiseDatabaseError never returns, so level 2 raises without touching the last error or the
    // log and never reaches the next case.
    case kRaiseOnly:
      RaiseDatabaseError(Msg, Component, SqliteCode, SqliteMessage, Reason);
    case kRaise:
      RaiseError(Msg, ErrorCode, Component, SqliteCode, SqliteMessage, Reason);
    default:
      platform::Abort();
  }
}

void TLumbraDatabaseError::RaiseError(const std::string& Msg, int ErrorCode, const platform::Component* Component,
                                      int SqliteCode, const std::string& SqliteMessage, const std::string& Reason) {
  // The record comes before the throw, so the last error and the log hold the message wherever the
  // exception is caught.
  AddErrorToLog(Msg, ErrorCode, Component);
  RaiseDatabaseError(Msg, Component, SqliteCode, SqliteMessage, Reason);
}

void TLumbraDatabaseError::ReportErrorFmt(std::string_view Msg, std::initializer_list<platform::FormatArg> Args,
                                          TLumbraVerboseLevel VerboseLevel, const platform::Component* Component,
                                          int ErrorCode, bool FormatMsg) {
  // With FormatMsg false the text is passed on as it is, so a message that holds format specifiers
  // can be reported without arguments.
  ReportError(FormatMsg ? platform::Format(Msg, Args) : std::string(Msg), ErrorCode, VerboseLevel, Component);
}

void TLumbraDatabaseError::AddErrorToLog(const std::string& Msg, int ErrorCode, const platform::Component* Component) {
  FLastErrorCode = ErrorCode;
  // Only the recorded message gets the dataset prefix; the raised error is built from the plain
  // Msg.
  if (const auto* dataset = dynamic_cast<const TLumbraReportingDataset*>(Component))
    FLastErrorMsg = "Dataset : " + dataset->ReportDatasetName() + " : " + Msg;
  else
    FLastErrorMsg = Msg;
  FLastErrorTime = platform::Now();

  // The last error is updated even while logging is off; only the log lines depend on the flag.
  if (!FLogErrors) return;
  // The count restarts at 1 after creation or Clear; the third logged error writes "--- Error 3 -
  // <time> Begin ---", the message, the code, the End line and an empty fifth line.
  const std::string number = std::to_string(++FErrorCount);
  FErrorStringList.Add("--- Error " + number + " - " + platform::DateTimeToStr(FLastErrorTime) + " Begin ---");
  FErrorStringList.Add("    Message : " + FLastErrorMsg);
  FErrorStringList.Add("    Error code : " + std::to_string(ErrorCode));
  FErrorStringList.Add("--- Error " + number + " End ---");
  FErrorStringList.Add(std::string());
}

int TLumbraDatabaseError::ShowErrorDlg(const std::string& Msg, platform::TMsgDlgType DlgType,
                                       platform::TMsgDlgButtons Buttons, int HelpCtx) {
  // The dialog's text is recorded with code -1 before the modal dialog runs.
  AddErrorToLog(Msg, -1);
  return platform::Application().MessageDlg(Msg, DlgType, Buttons, HelpCtx);
}

void TLumbraDatabaseError::GetLastError(int& ErrorCode, std::string& Msg, platform::TDateTime& Time) const {
  ErrorCode = FLastErrorCode;
  Msg = FLastErrorMsg;
  Time = FLastErrorTime;
}

void TLumbraDatabaseError::SaveToFile(const std::string& FileName) const { FErrorStringList.SaveToFile(FileName); }

void TLumbraDatabaseError::Clear() {
  FErrorStringList.Clear();
  FErrorCount = 0;
}

void TLumbraDatabaseError::RaiseDatabaseError(const std::string& Msg, const platform::Component* Component,
                                              int SqliteCode, const std::string& SqliteMessage,
                                              const std::string& Reason) const {
  throw platform::EDatabaseError(platform::ComponentMessage(Component, Msg), SqliteCode, SqliteMessage, Reason);
}

}  // namespace lumbra
