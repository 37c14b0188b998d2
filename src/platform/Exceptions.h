// The error classes every layer raises: the general error, the database error,
// the silent abort (ignored by error displays), list and conversion errors.
#pragma once

#include <exception>
#include <string>

namespace lumbra::platform {

// General error: the base of every error the component set raises.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }

 private:
  std::string FMessage;
};

// A failure reported by a database component. Besides its message it can
// carry SQLite's own result code and text (0 and empty when there is none),
// so an application can say why a write failed without parsing the message,
// and the reason found below SQLite's, or instead of it (Reason: the message
// of the failure that caused this one, such as a column-count mismatch or a
// field type without a field class; empty when there is none).
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
  EDatabaseError(std::string message, int sqliteCode, std::string sqliteMessage, std::string reason = std::string())
      : Exception(std::move(message)),
        SqliteCode(sqliteCode),
        SqliteMessage(std::move(sqliteMessage)),
        Reason(std::move(reason)) {}

  // The cause to show beside the message, SQLite's reason first:
  // "<SQLite's text> (SQLite error <code>)", then Reason on a line of its own
  // unless it only repeats SQLite's text; empty when the error carries none.
  std::string Cause() const;

  int SqliteCode = 0;
  std::string SqliteMessage;
  std::string Reason;
};

// The text an error display shows for E: its message, preceded by the
// cause a database error carries (SQLite's reason first) unless the message
// already holds it.
std::string ErrorDisplayText(const std::exception& E);

// The silent abort: ends an operation without a message. Error displays
// ignore it.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
  using Exception::Exception;
};

class EListError : public Exception {
 public:
  using Exception::Exception;
};

class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A file could not be read or written.
class EFileError : public Exception {
 public:
  using Exception::Exception;
};

// Raises the silent abort.
[[noreturn]] void Abort();

}  // namespace lumbra::platform
