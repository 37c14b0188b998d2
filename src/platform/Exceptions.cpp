// Exceptions.cpp — the silent abort, a database error's cause text and the
// text an error display shows (see Exceptions.h).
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

std::string ErrorDisplayText(const std::exception& E) {
  std::string text = E.what();
  const auto* db = dynamic_cast<const EDatabaseError*>(&E);
  if (!db) return text;
  // Only what the message does not say already.
  std::string cause;
  const bool sqliteShown = db->SqliteMessage.empty() || text.find(db->SqliteMessage) != std::string::npos;
  if (db->SqliteCode != 0 && !sqliteShown)
    cause = db->SqliteMessage + " (SQLite error " + std::to_string(db->SqliteCode) + ")";
  const bool reasonRepeats =
      db->Reason == db->SqliteMessage || db->Reason == std::to_string(db->SqliteCode) + ": " + db->SqliteMessage;
  if (!db->Reason.empty() && !reasonRepeats && text.find(db->Reason) == std::string::npos)
    cause += (cause.empty() ? "" : "\n") + db->Reason;
  return cause.empty() ? text : cause + "\n" + text;
}

}  // namespace lumbra::platform
