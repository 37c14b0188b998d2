// Variant.cpp — the value kinds of a Variant and their conversions (see
// Variant.h).
#include "platform/Variant.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/Exceptions.h"
#include "platform/Utf.h"

namespace lumbra::platform {

namespace {

[[noreturn]] void CannotConvert(const char* to) {
  throw EConvertError(std::string("Could not convert variant to ") + to);
}

// The whole string must be a base-10 integer within int64 range. An overflow is rejected through
// the errno that strtoll sets. Trailing text, as in "12 " or "1.5", is rejected too, though
// strtoll itself skips leading white space.
bool ParseInt(const std::string& s, std::int64_t& out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  out = v;
  return true;
}

// As in ParseInt, the whole string must be consumed: "1.5x" fails and "1e3" gives 1000.
bool ParseFloat(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (*end != '\0') return false;
  out = v;
  return true;
}

std::string FloatText(double d) {
  char buf[40];
  // Fifteen significant digits are used, so 0.1 prints as "0.1" instead of its full binary
  // expansion, and 1e20 prints as "1e+20".
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

}  // namespace

bool Variant::AsBoolean() const {
  // Type() is FValue's index cast to VarType, so the enum order must match the order of FValue's
  // alternatives.
  switch (Type()) {
    case VarType::Null:
      return false;
    case VarType::Boolean:
      return std::get<bool>(FValue);
    case VarType::Integer:
      return std::get<std::int64_t>(FValue) != 0;
    case VarType::Float:
      return std::get<double>(FValue) != 0;
    case VarType::DateTime:
      return std::get<VarDate>(FValue).Value != 0;
    case VarType::String:
    case VarType::WideString: {
      const std::string s = AsString();
      // Only these three spellings of each word are recognised. Any other number text counts as
      // well: "0" is false and "2.5" is true.
      if (s == "True" || s == "true" || s == "TRUE") return true;
      if (s == "False" || s == "false" || s == "FALSE") return false;
      double d;
      if (ParseFloat(s, d)) return d != 0;
      // CannotConvert never returns, so control does not fall through into the Bytes case.
      CannotConvert("Boolean");
    }
    case VarType::Bytes:
    case VarType::Array:
      break;
  }
  CannotConvert("Boolean");
}

std::int64_t Variant::AsInt64() const {
  switch (Type()) {
    case VarType::Null:
      return 0;
    case VarType::Boolean:
      // True converts to -1, not 1.
      return std::get<bool>(FValue) ? -1 : 0;
    case VarType::Integer:
      return std::get<std::int64_t>(FValue);
    case VarType::Float:
      // llround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
      return std::llround(std::get<double>(FValue));
    case VarType::DateTime:
      return std::llround(std::get<VarDate>(FValue).Value);
    case VarType::String:
    case VarType::WideString: {
      const std::string s = AsString();
      std::int64_t i;
      // Trying the integer parse first keeps full 64-bit precision. "2.5" fails it and is rounded
      // to 3 through the float path.
      if (ParseInt(s, i)) return i;
      double d;
      if (ParseFloat(s, d)) return std::llround(d);
      CannotConvert("Int64");
    }
    case VarType::Bytes:
    case VarType::Array:
      break;
  }
  CannotConvert("Int64");
}

double Variant::AsFloat() const {
  switch (Type()) {
    case VarType::Null:
      return 0;
    case VarType::Boolean:
      return std::get<bool>(FValue) ? -1 : 0;
    case VarType::Integer:
      return static_cast<double>(std::get<std::int64_t>(FValue));
    case VarType::Float:
      return std::get<double>(FValue);
    case VarType::DateTime:
      return std::get<VarDate>(FValue).Value;
    case VarType::String:
    case VarType::WideString: {
      double d;
      if (ParseFloat(AsString(), d)) return d;
      CannotConvert("Double");
    }
    case VarType::Bytes:
    case VarType::Array:
      break;
  }
  CannotConvert("Double");
}

std::string Variant::AsString() const {
  switch (Type()) {
    case VarType::Null:
      return {};
    case VarType::Boolean:
      // AsBoolean accepts these spellings back.
      return std::get<bool>(FValue) ? "True" : "False";
    case VarType::Integer:
      return std::to_string(std::get<std::int64_t>(FValue));
    case VarType::Float:
      return FloatText(std::get<double>(FValue));
    case VarType::String:
      return std::get<std::string>(FValue);
    case VarType::WideString:
      return Utf16ToUtf8(std::get<std::u16string>(FValue));
    case VarType::DateTime:
      return DateTimeToStr(std::get<VarDate>(FValue).Value);
    case VarType::Bytes: {
      const auto& b = std::get<std::vector<std::uint8_t>>(FValue);
      // Bytes are copied one for one, with no check that they form UTF-8.
      return std::string(b.begin(), b.end());
    }
    case VarType::Array:
      CannotConvert("String");
  }
  // This return is reached only for a VarType outside the listed values.
  return {};
}

std::u16string Variant::AsWideString() const {
  // Wide text is returned directly, without a round trip through UTF-8.
  if (Type() == VarType::WideString) return std::get<std::u16string>(FValue);
  return Utf8ToUtf16(AsString());
}

TDateTime Variant::AsDateTime() const {
  if (Type() == VarType::DateTime) return std::get<VarDate>(FValue).Value;
  // Text is never parsed as a date and throws even when it holds a number. Other kinds give their
  // float value, so Null gives 0.
  if (Type() == VarType::String || Type() == VarType::WideString) CannotConvert("Date");
  return AsFloat();
}

std::vector<std::uint8_t> Variant::AsBytes() const {
  if (Type() == VarType::Bytes) return std::get<std::vector<std::uint8_t>>(FValue);
  const std::string s = AsString();
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

Variant Variant::VarArrayOf(std::vector<Variant> Items) {
  Variant v;
  v.FValue = std::move(Items);
  return v;
}

const std::vector<Variant>& Variant::ArrayItems() const {
  if (Type() != VarType::Array) CannotConvert("Array");
  return std::get<std::vector<Variant>>(FValue);
}

bool Variant::operator==(const Variant& Other) const {
  const VarType a = Type(), b = Other.Type();
  // Null equals only Null, never 0 or "".
  if (a == VarType::Null || b == VarType::Null) return a == b;
  const auto numeric = [](VarType t) { return t == VarType::Integer || t == VarType::Float || t == VarType::DateTime; };
  if (numeric(a) && numeric(b)) {
    if (a == VarType::Integer && b == VarType::Integer)
      return std::get<std::int64_t>(FValue) == std::get<std::int64_t>(Other.FValue);
    // Mixed numeric kinds compare as double, so Integer 1, Float 1.0 and DateTime 1.0 are all
    // equal. Two Integers compare exactly, so large values keep their full precision.
    return AsFloat() == Other.AsFloat();
  }
  const auto text = [](VarType t) { return t == VarType::String || t == VarType::WideString; };
  if (text(a) && text(b)) return AsString() == Other.AsString();
  // All other kinds must match exactly, so Boolean true and Integer -1 are not equal.
  if (a != b) return false;
  // For arrays, std::variant's == compares the vectors item by item through this same operator.
  return FValue == Other.FValue;
}

}  // namespace lumbra::platform
