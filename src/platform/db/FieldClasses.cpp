// The typed field classes and their conversions (see FieldClasses.h).
#include "platform/db/FieldClasses.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/Exceptions.h"
#include "platform/Locale.h"
#include "platform/MemoryStream.h"
#include "platform/Utf.h"
#include "platform/db/DataSet.h"

namespace lumbra::platform {

namespace {

// Reads the field's native value as a T through GetData; T must be the GetFieldData form of the
// field's type, e.g. std::int32_t for an integer field or std::string for a string field.
template <typename T>
T Read(const TField& Field) {
  T v{};
  Field.GetData(&v);  // a null value leaves v zero
  return v;
}

// Only spaces and tabs are trimmed, so a newline or other white space left around a number still
// makes the parsers below reject it.
std::string_view Trim(std::string_view S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.remove_suffix(1);
  return S;
}

// The message quotes the text as the caller passed it, before trimming, e.g. "'12x' is not a valid
// integer value".
[[noreturn]] void NotA(std::string_view Text, const char* What) {
  throw EConvertError("'" + std::string(Text) + "' is not a valid " + What);
}

// A leading '+' is dropped by hand because std::from_chars accepts only '-'. The parse must use up
// the whole trimmed text, so "12 3" fails, and a value beyond int64 fails through from_chars'
// out-of-range error code.
std::int64_t ParseInt64(std::string_view Text) {
  const std::string_view s = Trim(Text);
  std::string_view digits = s;
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  std::int64_t v = 0;
  const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (digits.empty() || res.ec != std::errc() || res.ptr != digits.data() + digits.size()) NotA(Text, "integer value");
  return v;
}

// Same rules as ParseInt64, but read as a double; std::from_chars ignores the locale, so the
// decimal point is always '.'.
double ParseDouble(std::string_view Text) {
  const std::string_view s = Trim(Text);
  std::string_view digits = s;
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  double v = 0;
  const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (digits.empty() || res.ec != std::errc() || res.ptr != digits.data() + digits.size())
    NotA(Text, "floating point value");
  return v;
}

// Precision 0: the shortest text that reads back as the same double,
// written as SQLite writes a real: fixed notation for exponents from -4 to
// 14, else a mantissa and a signed exponent of at least two digits, and
// always a fraction ("1.0", "1.0e+20").
std::string FloatText(double Value, int Precision) {
  // A positive precision, or an infinity or NaN, takes the general format with that many
  // significant digits (17 when none is given). The rest of the function then only handles finite
  // values at precision 0.
  char buf[64];
  if (Precision > 0 || !std::isfinite(Value)) {
    const auto res =
        std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::general, Precision > 0 ? Precision : 17);
    return std::string(buf, res.ptr);
  }
  // Scientific to_chars with no precision gives the shortest round-trip digits. The digits are
  // then placed by the exponent. For example, 123.45 becomes "1.2345e+02": digits "12345",
  // exponent 2, three whole digits, giving "123.45".
  const auto res = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  std::string out;
  if (!mantissa.empty() && mantissa[0] == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  // 1e20 is "1e+20": digits "1", exponent 20 ≥ 15, so the mantissa gets ".0" and the exponent is
  // padded to two digits, giving "1.0e+20".
  if (exponent < -4 || exponent >= 15) {
    out += digits[0];
    out += '.';
    out += digits.size() > 1 ? digits.substr(1) : "0";
    char exp[16];
    std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    return out + exp;
  }
  // A negative exponent prepends zeros. For 0.00123 ("1.23e-03"), the exponent -3 gives "0." then
  // two zeros then "123", i.e. "0.00123".
  if (exponent < 0) return out + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  const auto whole = static_cast<std::size_t>(exponent) + 1;
  // Fewer digits than whole places are padded with zeros, and ".0" is added. For 100 ("1e+02"),
  // digits "1" and whole 3 give "100.0".
  if (digits.size() <= whole) return out + digits + std::string(whole - digits.size(), '0') + ".0";
  return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

// Rounds halves to even, as the fixed-point and integer conversions do.
double RoundEven(double Value) { return std::nearbyint(Value); }

// Narrows an int64 for the AsInteger accessors, raising EConvertError instead of wrapping, e.g.
// 3000000000 fails.
std::int32_t ToInt32(std::int64_t Value) {
  if (Value < std::numeric_limits<std::int32_t>::min() || Value > std::numeric_limits<std::int32_t>::max())
    throw EConvertError(std::to_string(Value) + " is out of the Integer range");
  return static_cast<std::int32_t>(Value);
}

// Rounds first (2.5 → 2, 3.5 → 4 in the default rounding mode), then checks the range. The bounds
// are -2^63 inclusive and 2^63 exclusive, the exact int64 range as doubles. A NaN fails both
// comparisons and is refused here too.
std::int64_t FloatToInt64(double Value) {
  const double r = RoundEven(Value);
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
    throw EConvertError(FloatText(Value, 15) + " is out of the Largeint range");
  return static_cast<std::int64_t>(r);
}

bool SameBoolText(std::string_view A, const char* B) { return SameText(A, B); }

// "YYYY-MM-DD", "HH:MM[:SS[.mmm]]" or both separated by a space or a 'T'.
TDateTime ParseDateTime(std::string_view Text) {
  // The parser walks one position pos through the trimmed text. number reads between minDigits and
  // maxDigits digits, and expect consumes a single separator. Any text left over at the end is an
  // error.
  const std::string_view s = Trim(Text);
  std::size_t pos = 0;
  auto number = [&](int& out, std::size_t minDigits, std::size_t maxDigits) {
    const std::size_t start = pos;
    while (pos < s.size() && pos - start < maxDigits && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos - start < minDigits) return false;
    std::from_chars(s.data() + start, s.data() + pos, out);
    return true;
  };
  auto expect = [&](char c) {
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  };
  TDateTime date = 0, time = 0;
  bool ok = true;
  // The search starts at index 1, so only a '-' after the first character marks a date part.
  const bool hasDate = s.find('-', 1) != std::string_view::npos;
  if (hasDate) {
    int y = 0, m = 0, d = 0;
    ok = number(y, 1, 4) && expect('-') && number(m, 1, 2) && expect('-') && number(d, 1, 2) &&
         TryEncodeDate(y, m, d, date);
    // After a date, only a space or 'T' may follow, and it must be followed by a time. A bare date
    // leaves time at 0.
    if (ok && pos < s.size()) ok = expect(' ') || expect('T');
  }
  if (ok && (!hasDate || pos < s.size())) {
    int h = 0, mi = 0, sec = 0, ms = 0;
    // Seconds and the fraction are optional: "7:05" and "7:05:09.250" both parse, the latter as 7
    // h, 5 min, 9 s and 250 ms.
    ok = number(h, 1, 2) && expect(':') && number(mi, 1, 2);
    if (ok && expect(':')) {
      ok = number(sec, 1, 2);
      if (ok && expect('.')) ok = number(ms, 1, 3);
    }
    ok = ok && TryEncodeTime(h, mi, sec, ms, time);
  }
  if (!ok || pos != s.size()) NotA(Text, "date and time");
  // The time fraction is subtracted for dates before day zero, so the fraction counts away from
  // zero as the record forms require.
  return date >= 0 ? date + time : date - time;
}

// Fixed-point text of a value held times 10,000: "12.5", "-0.0005", "3".
std::string ScaledText(std::int64_t Value) {
  // The magnitude is taken through unsigned negation, so the most negative int64 does not
  // overflow. For example, 125000 gives whole "12", fraction 5000, trimmed to "5", so "12.5"; -5
  // gives "0" and "0005", so "-0.0005"; 30000 gives "3".
  const bool negative = Value < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(Value) : static_cast<std::uint64_t>(Value);
  std::string s = std::to_string(magnitude / 10000);
  std::uint64_t frac = magnitude % 10000;
  if (frac != 0) {
    char digits[5] = {static_cast<char>('0' + frac / 1000), static_cast<char>('0' + frac / 100 % 10),
                      static_cast<char>('0' + frac / 10 % 10), static_cast<char>('0' + frac % 10), 0};
    std::string f(digits);
    while (f.back() == '0') f.pop_back();
    s += '.' + f;
  }
  return negative ? "-" + s : s;
}

// Exact decimal text to the value times 10,000; digits past the fourth
// decimal round halves to even.
std::int64_t ParseScaled(std::string_view Text) {
  // Works on the decimal digits directly instead of through a double, so "0.1" becomes exactly
  // 1000.
  std::string_view s = Trim(Text);
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  const std::size_t dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  auto allDigits = [](std::string_view d) {
    for (char c : d)
      if (c < '0' || c > '9') return false;
    return true;
  };
  // "5." and ".5" are accepted, but "." alone, an empty string after the sign, or any non-digit is
  // refused.
  if ((whole.empty() && frac.empty()) || !allDigits(whole) || !allDigits(frac)) NotA(Text, "fixed-point value");
  constexpr std::uint64_t limit = 9223372036854775807ULL;
  std::uint64_t v = 0;
  for (char c : whole) {
    // The guard keeps v * 10 + 9 at or below INT64_MAX before each step. A whole part too large to
    // be scaled by 10,000 is therefore refused.
    if (v > (limit - 9) / 10) NotA(Text, "fixed-point value in range");
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Exactly four fraction digits are appended, padding with zeros: "2.5" gives v = 25000.
  for (std::size_t i = 0; i < 4; ++i) {
    if (v > (limit - 9) / 10) NotA(Text, "fixed-point value in range");
    v = v * 10 + (i < frac.size() ? static_cast<std::uint64_t>(frac[i] - '0') : 0);
  }
  if (frac.size() > 4) {
    const std::string_view rest = frac.substr(4);
    // Rounds half to even on the digits past the fourth. "0.00015" gives v = 1, with rest "5"
    // exactly half and v odd, so 2. "0.00025" stays 2. "0.000251" is above half, so 3.
    const bool above = rest[0] > '5' || (rest[0] == '5' && rest.find_first_not_of('0', 1) != std::string_view::npos);
    const bool half = rest[0] == '5' && !above;
    if (above || (half && (v % 2) == 1)) ++v;
  }
  const std::int64_t r = static_cast<std::int64_t>(v);
  return negative ? -r : r;
}

bool IsText(const Variant& V) { return V.Type() == VarType::String || V.Type() == VarType::WideString; }

template <typename T>
TField* Make(Component* Owner) {
  return new T(Owner);
}

}  // namespace

// Maps a field type to a factory that creates the typed field for an owner. Types with no class
// here give nullptr. ftFmtMemo and ftTypedBinary share TBlobField, and ftFixedChar shares
// TStringField.
TFieldClass DefaultFieldClass(TFieldType DataType) {
  switch (DataType) {
    case lumbra::ftString:
    case lumbra::ftFixedChar:
      return &Make<TStringField>;
    case lumbra::ftWideString:
      return &Make<TWideStringField>;
    case lumbra::ftSmallint:
      return &Make<TSmallintField>;
    case lumbra::ftInteger:
      return &Make<TIntegerField>;
    case lumbra::ftWord:
      return &Make<TWordField>;
    case lumbra::ftBoolean:
      return &Make<TBooleanField>;
    case lumbra::ftFloat:
      return &Make<TFloatField>;
    case lumbra::ftCurrency:
      return &Make<TCurrencyField>;
    case lumbra::ftBCD:
      return &Make<TBCDField>;
    case lumbra::ftDate:
      return &Make<TDateField>;
    case lumbra::ftTime:
      return &Make<TTimeField>;
    case lumbra::ftDateTime:
      return &Make<TDateTimeField>;
    case lumbra::ftBytes:
      return &Make<TBytesField>;
    case lumbra::ftVarBytes:
      return &Make<TVarBytesField>;
    case lumbra::ftAutoInc:
      return &Make<TAutoIncField>;
    case lumbra::ftBlob:
    case lumbra::ftFmtMemo:
    case lumbra::ftTypedBinary:
      return &Make<TBlobField>;
    case lumbra::ftMemo:
      return &Make<TMemoField>;
    case lumbra::ftGraphic:
      return &Make<TGraphicField>;
    case lumbra::ftWideMemo:
      return &Make<TWideMemoField>;
    case lumbra::ftLargeint:
      return &Make<TLargeintField>;
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Text

TStringField::TStringField(Component* AOwner) : TStringField(AOwner, lumbra::ftString) {}
// The type parameter lets TWideStringField reuse the text conversions with its own native form.
TStringField::TStringField(Component* AOwner, TFieldType DataType) : TField(AOwner) { SetDataType(DataType); }

std::string TStringField::AsString() const { return Read<std::string>(*this); }

void TStringField::SetAsString(std::string_view Value) { SetData(&Value); }

std::u16string TStringField::AsWideString() const { return Utf8ToUtf16(AsString()); }
void TStringField::SetAsWideString(std::u16string_view Value) { SetAsString(Utf16ToUtf8(Value)); }

// Goes through AsLargeInt, so text beyond the int32 range raises the Integer range error instead
// of wrapping.
std::int32_t TStringField::AsInteger() const { return ToInt32(AsLargeInt()); }
void TStringField::SetAsInteger(std::int32_t Value) { SetAsString(std::to_string(Value)); }

// A null value is answered before parsing, since the empty text GetData leaves would fail
// ParseInt64.
std::int64_t TStringField::AsLargeInt() const {
  if (IsNull()) return 0;
  return ParseInt64(AsString());
}
void TStringField::SetAsLargeInt(std::int64_t Value) { SetAsString(std::to_string(Value)); }

double TStringField::AsFloat() const {
  if (IsNull()) return 0;
  return ParseDouble(AsString());
}
// Fifteen significant digits in the general format, e.g. 0.1 is written as "0.1" and not as its
// 17-digit expansion.
void TStringField::SetAsFloat(double Value) { SetAsString(FloatText(Value, 15)); }

// Only "True" or "False" (after trimming, compared through SameText) are accepted; any other text,
// such as "1", raises EConvertError.
bool TStringField::AsBoolean() const {
  if (IsNull()) return false;
  const std::string s = AsString();
  const std::string_view t = Trim(s);
  if (SameBoolText(t, "True")) return true;
  if (SameBoolText(t, "False")) return false;
  NotA(s, "boolean value");
}
void TStringField::SetAsBoolean(bool Value) { SetAsString(Value ? "True" : "False"); }

TDateTime TStringField::AsDateTime() const {
  if (IsNull()) return 0;
  return ParseDateTime(AsString());
}
void TStringField::SetAsDateTime(TDateTime Value) { SetAsString(DateTimeToStr(Value)); }

// A null value gives an empty Variant, which is kept apart from an empty string.
Variant TStringField::AsVariant() const {
  std::string s;
  if (!GetData(&s)) return Variant();
  return Variant(std::move(s));
}

void TStringField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull())
    Clear();
  else
    SetAsString(Value.AsString());
}

TWideStringField::TWideStringField(Component* AOwner) : TStringField(AOwner, lumbra::ftWideString) {}

// The UTF-8 accessors convert through the UTF-16 ones, so the record only ever holds the u16string
// form.
std::string TWideStringField::AsString() const { return Utf16ToUtf8(AsWideString()); }
void TWideStringField::SetAsString(std::string_view Value) { SetAsWideString(Utf8ToUtf16(Value)); }
std::u16string TWideStringField::AsWideString() const { return Read<std::u16string>(*this); }
void TWideStringField::SetAsWideString(std::u16string_view Value) { SetData(&Value); }

Variant TWideStringField::AsVariant() const {
  std::u16string s;
  if (!GetData(&s)) return Variant();
  return Variant(std::move(s));
}

void TWideStringField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull())
    Clear();
  else
    SetAsWideString(Value.AsWideString());
}

// ---------------------------------------------------------------------------
// Integers

TIntegerField::TIntegerField(Component* AOwner)
    : TIntegerField(AOwner, lumbra::ftInteger, std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max()) {}

// Smallint, Integer and Word share the int32 native form and differ only in the bounds given here:
// -32768 to 32767 for Smallint and 0 to 65535 for Word.
TIntegerField::TIntegerField(Component* AOwner, TFieldType DataType, std::int32_t MinValue, std::int32_t MaxValue)
    : TField(AOwner), FMinValue(MinValue), FMaxValue(MaxValue) {
  SetDataType(DataType);
}

TSmallintField::TSmallintField(Component* AOwner) : TIntegerField(AOwner, lumbra::ftSmallint, -32768, 32767) {}
TWordField::TWordField(Component* AOwner) : TIntegerField(AOwner, lumbra::ftWord, 0, 65535) {}

// Takes an int64 so that values from SetAsLargeInt are checked before they are narrowed. The error
// names the field and the allowed range, prefixed with the dataset's name.
void TIntegerField::CheckRange(std::int64_t Value) const {
  if (Value < FMinValue || Value > FMaxValue)
    DatabaseError(std::to_string(Value) + " is not a valid value for field '" + FieldName() +
                      "'. The allowed range is " + std::to_string(FMinValue) + " to " + std::to_string(FMaxValue),
                  DataSet());
}

std::string TIntegerField::AsString() const {
  std::int32_t v = 0;
  return GetData(&v) ? std::to_string(v) : std::string();
}

// Blank text makes the value null. Other text goes through SetAsLargeInt, so "70000" on a Word
// field raises the range error.
void TIntegerField::SetAsString(std::string_view Value) {
  if (Trim(Value).empty())
    Clear();
  else
    SetAsLargeInt(ParseInt64(Value));
}

std::int32_t TIntegerField::AsInteger() const { return Read<std::int32_t>(*this); }

void TIntegerField::SetAsInteger(std::int32_t Value) {
  // CheckRange is called only for out-of-range values and then raises, so in-range values go
  // straight to SetData.
  if (Value < FMinValue || Value > FMaxValue) CheckRange(Value);
  SetData(&Value);
}

std::int64_t TIntegerField::AsLargeInt() const { return AsInteger(); }

void TIntegerField::SetAsLargeInt(std::int64_t Value) {
  // Checking before the cast keeps 4294967296 from wrapping to 0 in an int32 field.
  CheckRange(Value);
  SetAsInteger(static_cast<std::int32_t>(Value));
}

double TIntegerField::AsFloat() const { return AsInteger(); }

// NaN gets its own message before FloatToInt64. The rounded value (2.5 → 2) is then range-checked
// like any integer.
void TIntegerField::SetAsFloat(double Value) {
  if (std::isnan(Value)) NotA("NaN", "integer value");
  SetAsLargeInt(FloatToInt64(Value));
}

Variant TIntegerField::AsVariant() const {
  std::int32_t v = 0;
  return GetData(&v) ? Variant(v) : Variant();
}

// Text is parsed, a float is rounded, and every other type goes through Variant::AsInt64 and the
// range check.
void TIntegerField::SetAsVariant(const Variant& Value) {
  switch (Value.Type()) {
    case VarType::Null:
      Clear();
      break;
    case VarType::String:
    case VarType::WideString:
      SetAsString(Value.AsString());
      break;
    case VarType::Float:
      SetAsFloat(Value.AsFloat());
      break;
    default:
      SetAsLargeInt(Value.AsInt64());
      break;
  }
}

TLargeintField::TLargeintField(Component* AOwner) : TLargeintField(AOwner, lumbra::ftLargeint) {}
TLargeintField::TLargeintField(Component* AOwner, TFieldType DataType) : TField(AOwner) { SetDataType(DataType); }
// AutoInc fields share the int64 native form and all Largeint conversions.
TAutoIncField::TAutoIncField(Component* AOwner) : TLargeintField(AOwner, lumbra::ftAutoInc) {}

std::string TLargeintField::AsString() const {
  std::int64_t v = 0;
  return GetData(&v) ? std::to_string(v) : std::string();
}

void TLargeintField::SetAsString(std::string_view Value) {
  if (Trim(Value).empty())
    Clear();
  else
    SetAsLargeInt(ParseInt64(Value));
}

// Narrows with the Integer range error, e.g. 5000000000 raises instead of wrapping.
std::int32_t TLargeintField::AsInteger() const { return ToInt32(AsLargeInt()); }
void TLargeintField::SetAsInteger(std::int32_t Value) { SetAsLargeInt(Value); }
std::int64_t TLargeintField::AsLargeInt() const { return Read<std::int64_t>(*this); }
void TLargeintField::SetAsLargeInt(std::int64_t Value) { SetData(&Value); }
double TLargeintField::AsFloat() const { return static_cast<double>(AsLargeInt()); }

void TLargeintField::SetAsFloat(double Value) {
  if (std::isnan(Value)) NotA("NaN", "integer value");
  SetAsLargeInt(FloatToInt64(Value));
}

Variant TLargeintField::AsVariant() const {
  std::int64_t v = 0;
  return GetData(&v) ? Variant(static_cast<long long>(v)) : Variant();
}

void TLargeintField::SetAsVariant(const Variant& Value) {
  switch (Value.Type()) {
    case VarType::Null:
      Clear();
      break;
    case VarType::String:
    case VarType::WideString:
      SetAsString(Value.AsString());
      break;
    case VarType::Float:
      SetAsFloat(Value.AsFloat());
      break;
    default:
      SetAsLargeInt(Value.AsInt64());
      break;
  }
}

// ---------------------------------------------------------------------------
// Floats and fixed point

TFloatField::TFloatField(Component* AOwner) : TFloatField(AOwner, lumbra::ftFloat) {}
TFloatField::TFloatField(Component* AOwner, TFieldType DataType) : TField(AOwner) { SetDataType(DataType); }
TCurrencyField::TCurrencyField(Component* AOwner) : TFloatField(AOwner, lumbra::ftCurrency) { SetCurrency(true); }

// FPrecision 0 gives the shortest text that reads back the same double, e.g. "0.1" or "1.0e+20".
std::string TFloatField::AsString() const {
  double v = 0;
  return GetData(&v) ? FloatText(v, FPrecision) : std::string();
}

void TFloatField::SetAsString(std::string_view Value) {
  if (Trim(Value).empty())
    Clear();
  else
    SetAsFloat(ParseDouble(Value));
}

std::int32_t TFloatField::AsInteger() const { return ToInt32(AsLargeInt()); }
void TFloatField::SetAsInteger(std::int32_t Value) { SetAsFloat(Value); }
// Rounds half to even, so 2.5 gives 2, and values beyond int64 raise the Largeint range error.
std::int64_t TFloatField::AsLargeInt() const { return FloatToInt64(AsFloat()); }
void TFloatField::SetAsLargeInt(std::int64_t Value) { SetAsFloat(static_cast<double>(Value)); }
double TFloatField::AsFloat() const { return Read<double>(*this); }
void TFloatField::SetAsFloat(double Value) { SetData(&Value); }

Variant TFloatField::AsVariant() const {
  double v = 0;
  return GetData(&v) ? Variant(v) : Variant();
}

void TFloatField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull())
    Clear();
  else if (IsText(Value))
    SetAsString(Value.AsString());
  else
    SetAsFloat(Value.AsFloat());
}

TBCDField::TBCDField(Component* AOwner) : TField(AOwner) {
  SetDataType(lumbra::ftBCD);
  // A size of 4 matches the four decimals of the scaled int64 native form.
  SetSize(4);
}

std::string TBCDField::AsString() const {
  std::int64_t v = 0;
  return GetData(&v) ? ScaledText(v) : std::string();
}

// Parsed exactly by ParseScaled, so "12.34567" stores 123457, with no detour through a double.
void TBCDField::SetAsString(std::string_view Value) {
  if (Trim(Value).empty()) {
    Clear();
    return;
  }
  const std::int64_t v = ParseScaled(Value);
  SetData(&v);
}

std::int32_t TBCDField::AsInteger() const { return ToInt32(AsLargeInt()); }
void TBCDField::SetAsInteger(std::int32_t Value) { SetAsLargeInt(Value); }
// Goes through the double value and rounds half to even: a stored 25000 (2.5) gives 2.
std::int64_t TBCDField::AsLargeInt() const { return FloatToInt64(AsFloat()); }

void TBCDField::SetAsLargeInt(std::int64_t Value) {
  // The limit is INT64_MAX / 10000 = 922337203685477; anything larger would overflow when scaled.
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 10000;
  if (Value > limit || Value < -limit) throw EConvertError(std::to_string(Value) + " is out of the BCD range");
  const std::int64_t v = Value * 10000;
  SetData(&v);
}

double TBCDField::AsFloat() const { return static_cast<double>(Read<std::int64_t>(*this)) / 10000.0; }

// Scales, then rounds half to even: 1.23456 becomes 12345.6, then 12346, i.e. 1.2346.
void TBCDField::SetAsFloat(double Value) {
  if (std::isnan(Value)) NotA("NaN", "fixed-point value");
  const std::int64_t v = FloatToInt64(Value * 10000.0);
  SetData(&v);
}

// The variant holds the scaled value as a double, not its exact decimal text.
Variant TBCDField::AsVariant() const {
  std::int64_t v = 0;
  return GetData(&v) ? Variant(static_cast<double>(v) / 10000.0) : Variant();
}

// Integers take the exact SetAsLargeInt path; floats and other non-text types go through AsFloat.
void TBCDField::SetAsVariant(const Variant& Value) {
  switch (Value.Type()) {
    case VarType::Null:
      Clear();
      break;
    case VarType::String:
    case VarType::WideString:
      SetAsString(Value.AsString());
      break;
    case VarType::Integer:
      SetAsLargeInt(Value.AsInt64());
      break;
    default:
      SetAsFloat(Value.AsFloat());
      break;
  }
}

// ---------------------------------------------------------------------------
// Boolean

TBooleanField::TBooleanField(Component* AOwner) : TField(AOwner) { SetDataType(lumbra::ftBoolean); }

// Any non-zero stored value reads as "True", matching the native form's rule.
std::string TBooleanField::AsString() const {
  std::int16_t v = 0;
  if (!GetData(&v)) return std::string();
  return v != 0 ? "True" : "False";
}

void TBooleanField::SetAsString(std::string_view Value) {
  const std::string_view t = Trim(Value);
  if (t.empty())
    Clear();
  else if (SameBoolText(t, "True"))
    SetAsBoolean(true);
  else if (SameBoolText(t, "False"))
    SetAsBoolean(false);
  else
    NotA(Value, "boolean value");
}

bool TBooleanField::AsBoolean() const { return Read<std::int16_t>(*this) != 0; }

void TBooleanField::SetAsBoolean(bool Value) {
  // True is stored as -1, the native form's value for true.
  const std::int16_t v = Value ? -1 : 0;
  SetData(&v);
}

Variant TBooleanField::AsVariant() const {
  std::int16_t v = 0;
  return GetData(&v) ? Variant(v != 0) : Variant();
}

void TBooleanField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull())
    Clear();
  else if (IsText(Value))
    SetAsString(Value.AsString());
  else
    SetAsBoolean(Value.AsBoolean());
}

// ---------------------------------------------------------------------------
// Dates and times

TDateTimeField::TDateTimeField(Component* AOwner) : TDateTimeField(AOwner, lumbra::ftDateTime) {}
// Date and time subclasses reuse this class with their own types and override AsDateTime and
// SetAsDateTime for their native forms. This class's own form is the double millisecond stamp.
TDateTimeField::TDateTimeField(Component* AOwner, TFieldType DataType) : TField(AOwner) { SetDataType(DataType); }
TDateField::TDateField(Component* AOwner) : TDateTimeField(AOwner, lumbra::ftDate) {}
TTimeField::TTimeField(Component* AOwner) : TDateTimeField(AOwner, lumbra::ftTime) {}

// The text form is chosen by DataType, because TDateField and TTimeField share this method and
// must show only their part.
std::string TDateTimeField::AsString() const {
  if (IsNull()) return std::string();
  const TDateTime v = AsDateTime();
  switch (DataType()) {
    case lumbra::ftDate:
      return DateToStr(v);
    case lumbra::ftTime:
      return TimeToStr(v);
    default:
      return DateTimeToStr(v);
  }
}

void TDateTimeField::SetAsString(std::string_view Value) {
  if (Trim(Value).empty())
    Clear();
  else
    SetAsDateTime(ParseDateTime(Value));
}

TDateTime TDateTimeField::AsDateTime() const {
  double ms = 0;
  return GetData(&ms) ? TimeStampMSecsToDateTime(ms) : 0;
}

void TDateTimeField::SetAsDateTime(TDateTime Value) {
  // DateTimeToTimeStampMSecs raises EConvertError for a value whose day number does not fit,
  // before anything is written.
  const double ms = DateTimeToTimeStampMSecs(Value);
  SetData(&ms);
}

Variant TDateTimeField::AsVariant() const {
  // IsNull is asked first because AsDateTime returns 0 for null, which is itself a valid
  // date-time.
  if (IsNull()) return Variant();
  return Variant::FromDateTime(AsDateTime());
}

void TDateTimeField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull())
    Clear();
  else if (IsText(Value))
    SetAsString(Value.AsString());
  else
    SetAsDateTime(Value.AsDateTime());
}

// The native form is an int32 day number, so only the date part is stored and read back.
TDateTime TDateField::AsDateTime() const {
  std::int32_t day = 0;
  return GetData(&day) ? DayNumberToDateTime(day) : 0;
}

void TDateField::SetAsDateTime(TDateTime Value) {
  const std::int32_t day = DateTimeToDayNumber(Value);
  SetData(&day);
}

// The native form is the milliseconds of the day, rounded. DateTimeToMSecsOfDay takes the absolute
// remainder, so the date part is dropped.
TDateTime TTimeField::AsDateTime() const {
  std::int32_t ms = 0;
  return GetData(&ms) ? MSecsOfDayToDateTime(ms) : 0;
}

void TTimeField::SetAsDateTime(TDateTime Value) {
  const std::int32_t ms = DateTimeToMSecsOfDay(Value);
  SetData(&ms);
}

// ---------------------------------------------------------------------------
// Bytes kept in the record

TBinaryField::TBinaryField(Component* AOwner, TFieldType DataType) : TField(AOwner) { SetDataType(DataType); }
TBytesField::TBytesField(Component* AOwner) : TBinaryField(AOwner, lumbra::ftBytes) {}
TVarBytesField::TVarBytesField(Component* AOwner) : TBinaryField(AOwner, lumbra::ftVarBytes) {}

// A null value reads as an empty vector.
std::vector<std::uint8_t> TBinaryField::AsBytes() const { return Read<std::vector<std::uint8_t>>(*this); }

void TBinaryField::SetAsBytes(const std::vector<std::uint8_t>& Value) {
  // The span points into Value for the length of the SetData call. An empty vector still passes a
  // non-null buffer, so it stores an empty value, not null.
  const TByteSpan span{Value.data(), Value.size()};
  SetData(&span);
}

// The bytes are copied into the string as they are, with no encoding applied.
std::string TBinaryField::AsString() const {
  const std::vector<std::uint8_t> b = AsBytes();
  return std::string(b.begin(), b.end());
}

void TBinaryField::SetAsString(std::string_view Value) {
  const TByteSpan span{reinterpret_cast<const std::uint8_t*>(Value.data()), Value.size()};
  SetData(&span);
}

Variant TBinaryField::AsVariant() const {
  std::vector<std::uint8_t> b;
  if (!GetData(&b)) return Variant();
  return Variant(std::move(b));
}

void TBinaryField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull())
    Clear();
  else
    SetAsBytes(Value.AsBytes());
}

// ---------------------------------------------------------------------------
// Blobs

TBlobField::TBlobField(Component* AOwner) : TBlobField(AOwner, lumbra::ftBlob) {}
TBlobField::TBlobField(Component* AOwner, TFieldType DataType) : TField(AOwner) { SetDataType(DataType); }
TMemoField::TMemoField(Component* AOwner) : TBlobField(AOwner, lumbra::ftMemo) {}
TWideMemoField::TWideMemoField(Component* AOwner) : TBlobField(AOwner, lumbra::ftWideMemo) {}
TGraphicField::TGraphicField(Component* AOwner) : TBlobField(AOwner, lumbra::ftGraphic) {}

// Nullness is asked first (GetFieldData with a null buffer), so a null blob never opens a stream.
// The stream is rewound and read in full.
std::vector<std::uint8_t> TBlobField::AsBytes() const {
  if (IsNull()) return {};
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  if (!stream) DatabaseError("Field '" + FieldName() + "' cannot be read: the dataset has no blob streams", DataSet());
  stream->SetPosition(0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream->Size()));
  stream->ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return bytes;
}

// SetAsString passes Text true and so writes through CreateBlobTextStream; byte writers use the
// plain bmWrite stream.
void TBlobField::WriteBytes(const void* Data, std::size_t Size, bool Text) {
  if (!DataSet()) DatabaseError("Field '" + FieldName() + "' has no dataset");
  std::unique_ptr<TStream> stream =
      Text ? DataSet()->CreateBlobTextStream(this) : DataSet()->CreateBlobStream(this, bmWrite);
  if (!stream)
    DatabaseError("Field '" + FieldName() + "' cannot be written: the dataset has no blob streams", DataSet());
  stream->WriteBuffer(Data, static_cast<std::int64_t>(Size));
  stream.reset();  // a blob stream stores its content when it is destroyed
}

void TBlobField::SetAsBytes(const std::vector<std::uint8_t>& Value) { WriteBytes(Value.data(), Value.size()); }

std::string TBlobField::AsString() const {
  const std::vector<std::uint8_t> b = AsBytes();
  return std::string(b.begin(), b.end());
}

void TBlobField::SetAsString(std::string_view Value) { WriteBytes(Value.data(), Value.size(), true); }

// Always reads the whole source stream from its start, whatever its current position.
void TBlobField::LoadFromStream(TStream& Stream) {
  Stream.SetPosition(0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(Stream.Size()));
  Stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  SetAsBytes(bytes);
}

// Writes the blob at the target stream's current position, without rewinding it.
void TBlobField::SaveToStream(TStream& Stream) {
  const std::vector<std::uint8_t> bytes = AsBytes();
  Stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

Variant TBlobField::AsVariant() const {
  if (IsNull()) return Variant();
  return Variant(AsBytes());
}

void TBlobField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull())
    Clear();
  else if (Value.Type() == VarType::String || Value.Type() == VarType::WideString)
    SetAsString(Value.AsString());
  else
    SetAsBytes(Value.AsBytes());
}

// Memo values travel as text variants instead of bytes.
Variant TMemoField::AsVariant() const {
  if (IsNull()) return Variant();
  return Variant(AsString());
}

void TMemoField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull())
    Clear();
  else
    SetAsString(Value.AsString());
}

std::string TWideMemoField::AsString() const { return Utf16ToUtf8(AsWideString()); }
void TWideMemoField::SetAsString(std::string_view Value) { SetAsWideString(Utf8ToUtf16(Value)); }

// The blob bytes are taken as UTF-16 code units in memory order. An odd trailing byte is dropped
// by the halving, and the copy is skipped when there is nothing to copy.
std::u16string TWideMemoField::AsWideString() const {
  const std::vector<std::uint8_t> b = AsBytes();
  std::u16string s(b.size() / 2, u'\0');
  if (!s.empty()) std::memcpy(s.data(), b.data(), s.size() * 2);
  return s;
}

void TWideMemoField::SetAsWideString(std::u16string_view Value) {
  // Writes the raw code units, two bytes each, through the plain byte stream, not the text stream.
  WriteBytes(Value.data(), Value.size() * sizeof(char16_t));
}

Variant TWideMemoField::AsVariant() const {
  if (IsNull()) return Variant();
  return Variant(AsWideString());
}

void TWideMemoField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull())
    Clear();
  else
    SetAsWideString(Value.AsWideString());
}

}  // namespace lumbra::platform
