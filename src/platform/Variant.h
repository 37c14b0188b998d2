// A value of one of the kinds a field or a parameter can hold: null, boolean,
// 64-bit integer, float, UTF-8 text, UTF-16 text, date-time or bytes; or an
// array of such values (several key values or result fields of a search).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/DateTime.h"

namespace lumbra::platform {

enum class VarType : std::uint8_t { Null, Boolean, Integer, Float, String, WideString, DateTime, Bytes, Array };

// A date-time wrapper so that it is not confused with a plain float.
struct VarDate {
  TDateTime Value = 0;
  bool operator==(const VarDate&) const = default;
};

class Variant {
 public:
  Variant() = default;
  Variant(std::nullptr_t) {}
  Variant(bool v) : FValue(v) {}
  Variant(int v) : FValue(static_cast<std::int64_t>(v)) {}
  Variant(long v) : FValue(static_cast<std::int64_t>(v)) {}
  Variant(long long v) : FValue(static_cast<std::int64_t>(v)) {}
  Variant(double v) : FValue(v) {}
  Variant(const char* v) : FValue(std::string(v)) {}
  Variant(std::string v) : FValue(std::move(v)) {}
  Variant(const char16_t* v) : FValue(std::u16string(v)) {}
  Variant(std::u16string v) : FValue(std::move(v)) {}
  Variant(VarDate v) : FValue(v) {}
  Variant(std::vector<std::uint8_t> v) : FValue(std::move(v)) {}

  static Variant FromDateTime(TDateTime v) { return Variant(VarDate{v}); }
  // An array of values, bounds 0 .. Items.size() - 1.
  static Variant VarArrayOf(std::vector<Variant> Items);

  VarType Type() const { return static_cast<VarType>(FValue.index()); }
  bool IsNull() const { return Type() == VarType::Null; }
  bool IsArray() const { return Type() == VarType::Array; }
  // The items of an array; EConvertError for any other kind.
  const std::vector<Variant>& ArrayItems() const;

  // Conversions; EConvertError when the value has no such form (a text that
  // is no number, an array, for example). Null converts to 0, false or "".
  bool AsBoolean() const;
  std::int64_t AsInt64() const;
  double AsFloat() const;
  std::string AsString() const;  // UTF-8
  std::u16string AsWideString() const;
  TDateTime AsDateTime() const;
  std::vector<std::uint8_t> AsBytes() const;

  // Same kind and same value (Integer 1 equals Float 1.0; texts compare by
  // their UTF-8 form).
  bool operator==(const Variant& Other) const;

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, std::u16string, VarDate,
               std::vector<std::uint8_t>, std::vector<Variant>>
      FValue;
};

}  // namespace lumbra::platform
