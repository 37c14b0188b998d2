// LumbraDatabaseError.h — TLumbraDatabaseError, the one way the components of
// a database report a failure: the verbose level of a report decides whether
// it is dropped (silent abort), recorded, raised, or recorded and raised. It
// remembers the last error and, while its LogErrors flag is on (the database
// sets it from its LogErrors option), keeps a text log of every recorded
// error. Owned by its TLumbraDatabase; main thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/Application.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/StringList.h"

namespace lumbra {

namespace platform {
class Component;
}

class TLumbraDatabase;

// What a report does: 0 ends the operation with the silent abort, 1 records
// the error and returns, 2 raises a database error, 3 records and raises.
// Any other value acts as 0.
using TLumbraVerboseLevel = std::uint8_t;
inline constexpr TLumbraVerboseLevel kSilentAbort = 0;  // the silent abort
inline constexpr TLumbraVerboseLevel kRecord = 1;       // record and return
inline constexpr TLumbraVerboseLevel kRaiseOnly = 2;    // raise without recording
inline constexpr TLumbraVerboseLevel kRaise = 3;        // record, then raise

// Implemented by the dataset. A report naming a component that is a dataset
// records "Dataset : <DatasetName> : <message>" (the raised error keeps the
// plain message behind the component's name).
class TLumbraReportingDataset {
 public:
  virtual std::string ReportDatasetName() const = 0;

 protected:
  ~TLumbraReportingDataset() = default;
};

class TLumbraDatabaseError {
 public:
  // Database: the owner (not owned, only handed back by Database()). It may
  // be null for a free-standing error object.
  explicit TLumbraDatabaseError(TLumbraDatabase* Database);
  TLumbraDatabaseError(const TLumbraDatabaseError&) = delete;
  TLumbraDatabaseError& operator=(const TLumbraDatabaseError&) = delete;

  // Reports Msg at VerboseLevel. A raised database error reads
  // "<Component name>: <Msg>" when Component has a name, else Msg. A failure
  // that SQLite reported passes its result code and text on as SqliteCode and
  // SqliteMessage, and a failure caused by another one passes that one's
  // message as Reason; the raised error carries them beside its message.
  void ReportError(const std::string& Msg, int ErrorCode, TLumbraVerboseLevel VerboseLevel,
                   const platform::Component* Component = nullptr, int SqliteCode = 0,
                   const std::string& SqliteMessage = std::string(), const std::string& Reason = std::string());
  // ReportError at kRaise: records, then raises; never returns.
  [[noreturn]] void RaiseError(const std::string& Msg, int ErrorCode, const platform::Component* Component = nullptr,
                               int SqliteCode = 0, const std::string& SqliteMessage = std::string(),
                               const std::string& Reason = std::string());
  // Fills Msg with Args first when FormatMsg is true, then ReportError.
  void ReportErrorFmt(std::string_view Msg, std::initializer_list<platform::FormatArg> Args,
                      TLumbraVerboseLevel VerboseLevel, const platform::Component* Component = nullptr,
                      int ErrorCode = -1, bool FormatMsg = true);
  // Sets the last error and, when LogErrors is on, appends the five log lines.
  void AddErrorToLog(const std::string& Msg, int ErrorCode, const platform::Component* Component = nullptr);
  // Records Msg (code -1), then shows it in the application's modal message
  // dialog and returns the dialog's result. Raises nothing itself.
  int ShowErrorDlg(const std::string& Msg, platform::TMsgDlgType DlgType, platform::TMsgDlgButtons Buttons,
                   int HelpCtx = 0);
  void GetLastError(int& ErrorCode, std::string& Msg, platform::TDateTime& Time) const;
  // Writes the log lines as UTF-8 text, replacing the file; EFileError when
  // it cannot be written.
  void SaveToFile(const std::string& FileName) const;
  // Empties the log and restarts the numbering; the last error stays.
  void Clear();

  TLumbraDatabase* Database() const { return FDatabase; }
  // Whether recorded errors are also appended to the log; off at creation.
  bool LogErrors() const { return FLogErrors; }
  void SetLogErrors(bool Value) { FLogErrors = Value; }
  int ErrorCount() const { return FErrorCount; }
  const platform::StringList& ErrorStringList() const { return FErrorStringList; }
  // The database's Close empties the lines and keeps the count.
  platform::StringList& ErrorStringList() { return FErrorStringList; }
  int LastErrorCode() const { return FLastErrorCode; }
  const std::string& LastErrorMsg() const { return FLastErrorMsg; }
  platform::TDateTime LastErrorTime() const { return FLastErrorTime; }

 private:
  [[noreturn]] void RaiseDatabaseError(const std::string& Msg, const platform::Component* Component, int SqliteCode,
                                       const std::string& SqliteMessage, const std::string& Reason) const;

  TLumbraDatabase* FDatabase;             // owner, not owned
  bool FLogErrors = false;                // keep the log
  std::int32_t FErrorCount = 0;           // errors logged since creation or Clear
  platform::StringList FErrorStringList;  // the log lines
  std::int32_t FLastErrorCode = -1;
  std::string FLastErrorMsg;
  platform::TDateTime FLastErrorTime = 0;
};

}  // namespace lumbra
