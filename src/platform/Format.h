// printf-style formatting of message texts: %s, %d, %u, %x, %f, %g, %e and %%,
// with optional flags, width and precision (%5d, %-10s, %.4f, %02d).
// Arguments are passed as a list of values, so a message template from the
// catalogue can be filled without varargs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace lumbra::platform {

class FormatArg {
 public:
  FormatArg(int v) : FValue(static_cast<std::int64_t>(v)) {}
  FormatArg(unsigned v) : FValue(static_cast<std::int64_t>(v)) {}
  FormatArg(long v) : FValue(static_cast<std::int64_t>(v)) {}
  FormatArg(long long v) : FValue(static_cast<std::int64_t>(v)) {}
  FormatArg(unsigned long v) : FValue(static_cast<std::int64_t>(v)) {}
  FormatArg(unsigned long long v) : FValue(static_cast<std::int64_t>(v)) {}
  FormatArg(double v) : FValue(v) {}
  FormatArg(const char* v) : FValue(std::string(v ? v : "")) {}
  FormatArg(std::string_view v) : FValue(std::string(v)) {}
  FormatArg(const std::string& v) : FValue(v) {}

  const std::variant<std::int64_t, double, std::string>& Value() const { return FValue; }

 private:
  std::variant<std::int64_t, double, std::string> FValue;
};

// Fills Fmt with Args. A directive without a matching argument, or with an
// argument of the wrong kind, raises EConvertError (as a malformed format
// would). Text arguments are UTF-8 and are copied as they are.
std::string Format(std::string_view Fmt, std::initializer_list<FormatArg> Args);

}  // namespace lumbra::platform
