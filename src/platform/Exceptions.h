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
// so an application can say why a write failed without parsing the message.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
  EDatabaseError(std::string message, int sqliteCode, std::string sqliteMessage)
      : Exception(std::move(message)),
        SqliteCode(sqliteCode),
        SqliteMessage(std::move(sqliteMessage)) {}

  int SqliteCode = 0;
  std::string SqliteMessage;
};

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
