#include "platform/Exceptions.h"

namespace lumbra::platform {

void Abort() { throw EAbort(); }

std::string EDatabaseError::Cause() const {
  std::string cause;
  if (SqliteCode != 0) {
    const std::string code = "SQLite error " + std::to_string(SqliteCode);
    cause = SqliteMessage.empty() ? code : SqliteMessage + " (" + code + ")";
  }
  // The engine's own report of SQLite's answer ("<code>: <text>") says
  // nothing more.
  const bool repeats = Reason == SqliteMessage || Reason == std::to_string(SqliteCode) + ": " + SqliteMessage;
  if (!Reason.empty() && !repeats) cause += (cause.empty() ? "" : "\n") + Reason;
  return cause;
}

}  // namespace lumbra::platform
