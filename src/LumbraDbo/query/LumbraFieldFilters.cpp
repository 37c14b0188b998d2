// Field filter expressions and their record tests, field filters and the
// filter set: the filter-text grammar, record acceptance, the scan with its
// narrowing through an in-memory index, and the moves over the results.
#include "LumbraDbo/query/LumbraFieldFilters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/query/LumbraLocate.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "LumbraDbo/sqltext/LumbraSQLTokenizer.h"
#include "LumbraErrorLang.h"
#include "platform/Exceptions.h"
#include "platform/Locale.h"
#include "platform/Utf.h"
#include "platform/db/Fields.h"

namespace lumbra {

namespace {

using platform::TField;

// ---------------------------------------------------------------------------
// The record tests. Each is chosen once per expression; a null record value
// fails every comparison.

bool AcceptAll(TLumbraRecordset&, const std::uint8_t*, const void*) { return true; }
// The two null tests ignore the filter value; SetComparisonOperator points FValue at the field for
// them, so a null test still has a non-null value pointer.
bool IsNullTest(TLumbraRecordset&, const std::uint8_t* V, const void*) { return TLumbraRecordset::IsFieldNull(V); }
bool NotNullTest(TLumbraRecordset&, const std::uint8_t* V, const void*) { return !TLumbraRecordset::IsFieldNull(V); }

// The order is fixed: the first six are the comparisons that TestSet tables and Ordered cover, and
// the last three exist only for texts.
enum Op { opEq, opNe, opGt, opGe, opLe, opLt, opStarts, opEnds, opContains };

// Only the six ordered operators reach this; the final else serves opLt and would serve any text
// operator too, which is why text operators never come here.
template <Op O, typename T>
bool Ordered(const T& A, const T& B) {
  if constexpr (O == opEq)
    return A == B;
  else if constexpr (O == opNe)
    return A != B;
  else if constexpr (O == opGt)
    return A > B;
  else if constexpr (O == opGe)
    return A >= B;
  else if constexpr (O == opLe)
    return A <= B;
  else
    return A < B;
}

// A null value fails even "<>": a filter "A <> 5" leaves out records whose A is null.
template <Op O>
bool Int32Test(TLumbraRecordset&, const std::uint8_t* V, const void* F) {
  if (TLumbraRecordset::IsFieldNull(V)) return false;
  return Ordered<O>(TLumbraRecordset::SlotInt32(V), static_cast<const TLumbraFilterValue*>(F)->Int32);
}

// The slot is read with memcpy because a record buffer gives no alignment for 8-byte values.
template <Op O>
bool Int64Test(TLumbraRecordset&, const std::uint8_t* V, const void* F) {
  if (TLumbraRecordset::IsFieldNull(V)) return false;
  std::int64_t v;
  std::memcpy(&v, V, 8);
  return Ordered<O>(v, static_cast<const TLumbraFilterValue*>(F)->Int64);
}

// The filter value was checked finite by ReadFloat, and comparisons with a NaN stored value would
// be false for every operator but "<>".
template <Op O>
bool FloatTest(TLumbraRecordset&, const std::uint8_t* V, const void* F) {
  if (TLumbraRecordset::IsFieldNull(V)) return false;
  double v;
  std::memcpy(&v, V, 8);
  return Ordered<O>(v, static_cast<const TLumbraFilterValue*>(F)->Float);
}

// Any non-zero 16-bit value counts as true, so a stored 1 or -1 both equal a filter value of true.
template <Op O>
bool BooleanTest(TLumbraRecordset&, const std::uint8_t* V, const void* F) {
  if (TLumbraRecordset::IsFieldNull(V)) return false;
  std::int16_t v;
  std::memcpy(&v, V, 2);
  return Ordered<O>(v != 0, static_cast<const TLumbraFilterValue*>(F)->Boolean != 0);
}

// Texts of the record, by kind.
std::string_view AnsiText(const TLumbraRecordset& R, const std::uint8_t* V) { return R.GetAnsiString(V); }
// A memo's text is the bytes of its memory stream; a missing stream gives an empty text, which
// then fails only what an empty text fails.
std::string_view MemoText(const TLumbraRecordset& R, const std::uint8_t* V) {
  const platform::TMemoryStream* s = R.MemoryStreamOf(V);
  if (!s) return {};
  return {reinterpret_cast<const char*>(s->Memory()), static_cast<std::size_t>(s->Size())};
}
std::u16string_view WideText(const TLumbraRecordset& R, const std::uint8_t* V) { return R.GetWideString(V); }

// Characters (code points) of a text, and the byte offset after N of them.
std::size_t CharCount(std::string_view S) {
  // Counts UTF-8 lead bytes only: "aé" is three bytes, the second byte 0xC3 counts and 0xA9 does
  // not, so the result is 2.
  std::size_t n = 0;
  for (const char c : S)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}
// A surrogate pair counts once, through its high half; an unpaired low surrogate is not counted.
std::size_t CharCount(std::u16string_view S) {
  std::size_t n = 0;
  for (const char16_t c : S)
    if (c < 0xDC00 || c > 0xDFFF) ++n;
  return n;
}
// Moves Pos forward by Chars code points and stops at the end of the text, so asking for more
// characters than remain gives Text.size().
template <typename S>
std::size_t Advance(S Text, std::size_t Pos, std::size_t Chars) {
  using C = typename S::value_type;
  while (Pos < Text.size() && Chars > 0) {
    ++Pos;
    if constexpr (sizeof(C) == 1) {
      while (Pos < Text.size() && (static_cast<unsigned char>(Text[Pos]) & 0xC0) == 0x80) ++Pos;
    } else {
      if (Pos < Text.size() && Text[Pos] >= 0xDC00 && Text[Pos] <= 0xDFFF) ++Pos;
    }
    --Chars;
  }
  return Pos;
}

// Chooses the byte or the UTF-16 copy of the filter text so one TextTest body serves both kinds.
template <typename S>
S FilterText(const TLumbraFilterValue& F) {
  if constexpr (sizeof(typename S::value_type) == 1)
    return F.Text;
  else
    return F.WideText;
}

// Each test compares through the expression's collator, so case follows the filter set's
// case-insensitive option; Int32 holds the value's length in code points, counted when it was
// converted.
template <Op O, auto Get>
bool TextTest(TLumbraRecordset& R, const std::uint8_t* V, const void* FV) {
  if (TLumbraRecordset::IsFieldNull(V)) return false;
  const TLumbraFilterValue& f = *static_cast<const TLumbraFilterValue*>(FV);
  const auto text = Get(R, V);
  using S = decltype(text);
  const S value = FilterText<S>(f);
  const platform::TCollator& c = *f.Collator;
  const auto chars = static_cast<std::size_t>(f.Int32);  // characters of the value
  if constexpr (O == opStarts) {
    // With value "ab" (2 characters) and text "abc", Advance gives offset 2 and "ab" is compared;
    // a text shorter than the value is compared whole and so differs unless the collator calls it
    // equal.
    return c.Compare(text.substr(0, Advance(text, 0, chars)), value) == 0;
  } else if constexpr (O == opEnds) {
    const std::size_t have = CharCount(text);
    if (have < chars) return false;
    // Text "abc" against value "bc": have 3, chars 2, start after 1 character, so "bc" is
    // compared.
    return c.Compare(text.substr(Advance(text, 0, have - chars)), value) == 0;
  } else if constexpr (O == opContains) {
    if (chars == 0) return true;
    // Slides a window of chars code points one character at a time; for "abc" and "bc" it tries
    // "ab", then "bc" and stops with true.
    for (std::size_t start = 0; start < text.size(); start = Advance(text, start, 1)) {
      const std::size_t end = Advance(text, start, chars);
      if (c.Compare(text.substr(start, end - start), value) == 0) return true;
      // Once a window reaches the end of the text, later windows would only be shorter than the
      // value, so the search stops.
      if (end == text.size()) break;
    }
    return false;
  } else {
    return Ordered<O>(c.Compare(text, value), 0);
  }
}

// The tests of one kind, in the order of Op.
struct TestSet {
  // Indexed by Op; slots with no test for a kind are null.
  TFieldFilterExpAcceptValueFunc Tests[9];
};

// Builds one kind's table at compile time, so choosing a test is a table read with no switch per
// record.
template <template <Op> class K>
constexpr TestSet MakeSet() {
  return {{K<opEq>::F, K<opNe>::F, K<opGt>::F, K<opGe>::F, K<opLe>::F, K<opLt>::F, K<opStarts>::F, K<opEnds>::F,
           K<opContains>::F}};
}
// The inner conditional keeps the template argument a valid ordered operator for every O, so text
// operators compile to a null entry instead of an instantiation.
template <Op O>
struct KInt32 {
  static constexpr TFieldFilterExpAcceptValueFunc F = O <= opLt ? &Int32Test < O <= opLt ? O : opEq > : nullptr;
};
template <Op O>
struct KInt64 {
  static constexpr TFieldFilterExpAcceptValueFunc F = O <= opLt ? &Int64Test < O <= opLt ? O : opEq > : nullptr;
};
template <Op O>
struct KFloat {
  static constexpr TFieldFilterExpAcceptValueFunc F = O <= opLt ? &FloatTest < O <= opLt ? O : opEq > : nullptr;
};
template <Op O>
struct KBool {
  static constexpr TFieldFilterExpAcceptValueFunc F = O <= opNe ? &BooleanTest < O <= opNe ? O : opEq > : nullptr;
};
template <Op O>
struct KAnsi {
  static constexpr TFieldFilterExpAcceptValueFunc F = &TextTest<O, &AnsiText>;
};
template <Op O>
struct KMemo {
  static constexpr TFieldFilterExpAcceptValueFunc F = &TextTest<O, &MemoText>;
};
template <Op O>
struct KWide {
  static constexpr TFieldFilterExpAcceptValueFunc F = &TextTest<O, &WideText>;
};

// Scaled values share the 64-bit integer table, so a BCD filter value must be in the same scaled
// form as the record, which ConvertFilterValue produces.
constexpr TestSet Int32Tests = MakeSet<KInt32>();
constexpr TestSet Int64Tests = MakeSet<KInt64>();
constexpr TestSet FloatTests = MakeSet<KFloat>();
constexpr TestSet BoolTests = MakeSet<KBool>();
constexpr TestSet AnsiTests = MakeSet<KAnsi>();
constexpr TestSet MemoTests = MakeSet<KMemo>();
constexpr TestSet WideTests = MakeSet<KWide>();

// Null for any kind the filter cannot compare, which leaves the expression accepting every record.
const TestSet* TestsOf(TLumbraValueKind Kind) {
  switch (Kind) {
    case vkInt32:
      return &Int32Tests;
    case vkInt64:
    case vkScaled:
      return &Int64Tests;
    case vkFloat:
      return &FloatTests;
    case vkBoolean:
      return &BoolTests;
    case vkAnsiText:
      return &AnsiTests;
    case vkMemo:
      return &MemoTests;
    case vkWideText:
      return &WideTests;
    default:
      return nullptr;
  }
}

// Only the two wildcard signs are dropped; "a*b%" becomes "ab".
std::string WithoutWildcards(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (const char c : Text)
    if (c != '*' && c != '%') out += c;
  return out;
}

// The whole text as a number, else false.
bool ReadInt64(const std::string& Text, std::int64_t& Out) {
  // An empty text is not a number, so the caller's fallback applies.
  if (Text.empty()) return false;
  // Plain digits, the common case, without the library's locale work.
  std::int64_t plain = 0;
  // from_chars accepts only an optional minus and digits; "42" ends here.
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), plain, 10);
  if (error == std::errc() && end == Text.data() + Text.size()) {
    Out = plain;
    return true;
  }
  // The fallback takes what from_chars refuses but strtoll accepts, such as "+42" or " 42"; an
  // out-of-range number throws out_of_range and gives false.
  try {
    std::size_t used = 0;
    const long long v = std::stoll(Text, &used, 10);
    if (used != Text.size()) return false;
    Out = v;
    return true;
  } catch (...) {
    return false;
  }
}
// Infinity and NaN texts are refused, so a float filter value is finite.
bool ReadFloat(const std::string& Text, double& Out) {
  if (Text.empty()) return false;
  try {
    std::size_t used = 0;
    const double v = std::stod(Text, &used);
    if (used != Text.size() || !std::isfinite(v)) return false;
    Out = v;
    return true;
  } catch (...) {
    return false;
  }
}

// Raised as a conversion error; AddFilterExpression catches it and leaves the filter as it was.
[[noreturn]] void NotAValue(const std::string& Text) {
  throw platform::EConvertError("'" + Text + "' is not a valid filter value");
}

// Date, time and boolean texts need the database's data type options; without a dataset or
// database the caller falls back to 0 or false.
const TLumbraDatabaseDataTypeOptions* TypeOptions(TLumbraFieldFilter* Filter) {
  TLumbraDataset* ds = Filter->FieldFilters()->Dataset();
  return ds && ds->Database() ? &ds->Database()->DatatypeOptions() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// One expression

TLumbraFieldFilterExp::TLumbraFieldFilterExp(TLumbraFieldFilter* Owner)
    : AcceptValue(&AcceptAll), IsEqual(&AcceptAll), IsLesser(&AcceptAll), FFieldFilter(Owner) {}

namespace {

// Converts Text by the type of Filter's field into V; false for a type with
// nothing to compare. Wildcards: stars and percent signs are dropped from a
// text value (they choose the test); otherwise the text is kept whole.
bool ConvertFilterValue(TLumbraFieldFilter* Filter, const std::string& Text, bool Wildcards, TLumbraFilterValue& V) {
  // A filter without a field converts nothing, and the expression keeps accepting every record.
  TField* field = Filter->Field();
  if (!field) return false;
  TLumbraFilterValue* v = &V;
  const TLumbraDatabaseDataTypeOptions* options = TypeOptions(Filter);
  const std::string plain = Wildcards ? WithoutWildcards(Text) : Text;
  switch (field->DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord: {
      std::int64_t i = 0;
      // An unreadable or out-of-range text becomes 0 instead of an error: "3000000000" on an
      // integer field filters for 0.
      if (!ReadInt64(Text, i) || i < INT32_MIN || i > INT32_MAX) i = 0;
      v->Int32 = static_cast<std::int32_t>(i);
      break;
    }
    case ftDate:
      v->Int32 = options ? options->TextToDate(Text) : 0;
      // A date of 0 is taken as "no valid date" and raises; a time of 0 is midnight, so times are
      // not checked.
      if (v->Int32 == 0) NotAValue(Text);  // no valid date
      break;
    case ftTime:
      v->Int32 = options ? options->TextToTime(Text) : 0;
      break;
    case ftAutoInc:
    case ftLargeint:
      if (!ReadInt64(Text, v->Int64)) v->Int64 = 0;
      break;
    case ftFloat:
    case ftCurrency:
      if (!ReadFloat(Text, v->Float)) NotAValue(Text);
      break;
    case ftDateTime:
      v->Float = options ? options->TextToDateTime(Text) : 0;
      if (v->Float == 0) NotAValue(Text);  // no valid date part
      break;
    case ftBCD: {
      double d = 0;
      if (!ReadFloat(Text, d) || std::fabs(d) * 10000.0 >= 9.2e18) NotAValue(Text);
      // Scaled by 10000: "1.5" becomes 15000. The limit above keeps the product inside the 64-bit
      // range before the cast.
      v->Int64 = static_cast<std::int64_t>(std::nearbyint(d * 10000.0));  // halves to even
      break;
    }
    case ftBoolean:
      v->Boolean = options && options->TextToBoolean(Text) ? 1 : 0;
      break;
    case ftString:
    case ftFixedChar:
    case ftMemo:
    case ftFmtMemo:
      v->Text = plain;
      // The value's length in code points is kept in Int32 for the starts, ends and contains
      // tests.
      v->Int32 = static_cast<std::int32_t>(CharCount(std::string_view(v->Text)));
      break;
    case ftWideString:
      v->WideText = platform::Utf8ToUtf16(plain);
      v->Int32 = static_cast<std::int32_t>(CharCount(std::u16string_view(v->WideText)));
      break;
    default:
      return false;  // nothing to compare
  }
  return true;
}

}  // namespace

// Every earlier state is dropped first, so a text that cannot be converted leaves FValue null and
// no value tests are chosen for it.
void TLumbraFieldFilterExp::SetValue(const std::string& Text) {
  FTextValue = Text;
  FTextIsInteger = false;
  FKeyMatch = kmWildcards;
  FValueMem.reset();
  FValue = nullptr;
  // Null tests carry no value: the text is kept only for the expression's own text.
  if (FComparisonOperator == CmpNull || FComparisonOperator == CmpNotNull) return;
  auto v = std::make_unique<TLumbraFilterValue>();
  if (!ConvertFilterValue(FFieldFilter, Text, true, *v)) return;
  FValueMem = std::move(v);
  FValue = FValueMem.get();
}

// A key value keeps its wildcards as plain characters; only Contains (on text fields) turns it
// into a contains test, shown as "*text*" in the expression text.
void TLumbraFieldFilterExp::SetKeyValue(const std::string& Text, bool Contains) {
  TLumbraFilterValue v;
  ConvertFilterValue(FFieldFilter, Text, false, v);  // a type with nothing to compare keeps a zero value
  const TField* field = FFieldFilter->Field();
  const TLumbraValueKind kind = field ? ValueKindOf(field->DataType()) : vkOther;
  const bool text = kind == vkAnsiText || kind == vkMemo || kind == vkWideText;
  FKeyMatch = text && Contains ? kmContains : kmExact;
  FTextValue = FKeyMatch == kmContains ? "*" + Text + "*" : Text;
  FTextIsInteger = false;
  // Assigning into the existing value keeps its address, so active tests holding FilterValue() see
  // the new value without being rebuilt.
  if (FValueMem) {
    *FValueMem = std::move(v);  // the same address: prepared tests stay valid
  } else {
    FValueMem = std::make_unique<TLumbraFilterValue>(std::move(v));
  }
  FValue = FValueMem.get();
  SetComparisonOperator(CmpEqual);
}

// The quick way for a repeated integer key: only an exact-key equality on an integer field
// qualifies; anything else returns false and the caller goes through the text path.
bool TLumbraFieldFilterExp::SetIntegerKey(std::int64_t Value) {
  const TField* field = FFieldFilter->Field();
  if (!field || !FValueMem || FValue != FValueMem.get() || FComparisonOperator != CmpEqual || FKeyMatch != kmExact)
    return false;
  const TFieldType type = field->DataType();
  const bool int32 = type == ftSmallint || type == ftInteger || type == ftWord;
  if (!int32 && type != ftAutoInc && type != ftLargeint) return false;
  // The text form is written only when it is asked for, by WriteIntegerText.
  FIntegerText = Value;
  FTextIsInteger = true;
  if (int32)
    FValueMem->Int32 = Value < INT32_MIN || Value > INT32_MAX ? 0 : static_cast<std::int32_t>(Value);
  else
    FValueMem->Int64 = Value;
  return true;
}

// An integer variant tries the quick path first; any other variant, or a refused integer, is
// converted through its text.
void TLumbraFieldFilterExp::SetKeyValue(const platform::Variant& Value, bool Contains) {
  if (Value.Type() == platform::VarType::Integer && SetIntegerKey(Value.AsInt64())) return;
  SetKeyValue(Value.AsString(), Contains);
}

void TLumbraFieldFilterExp::WriteIntegerText() const {
  FTextValue = std::to_string(FIntegerText);
  FTextIsInteger = false;
}

// Strips the stars that SetKeyValue put around a contains key: "*ab*" gives "ab".
std::string_view TLumbraFieldFilterExp::KeyText() const {
  std::string_view text = Value();
  if (FKeyMatch == kmContains && text.size() >= 2) text = text.substr(1, text.size() - 2);
  return text;
}

// A zero-valued exact equality: the shape that UpdateLocateKeys and SetKeyConditions need to
// change keys in place later.
void TLumbraFieldFilterExp::SetKeyPlaceholder() {
  FTextValue = "0";
  FTextIsInteger = false;
  FKeyMatch = kmExact;
  FValueMem = std::make_unique<TLumbraFilterValue>();
  FValue = FValueMem.get();
  SetComparisonOperator(CmpEqual);
}

// Copies the raw slot bytes of a record into the value, with no conversion; text fields are left
// to the text path.
void TLumbraFieldFilterExp::SetKeyValueFromRecord(const std::uint8_t* FieldValue) {
  const TField* field = FFieldFilter->Field();
  if (!field || !FValueMem) return;
  switch (SlotKindOf(field->DataType())) {
    case skInt32:
      std::memcpy(&FValueMem->Int32, FieldValue, 4);
      break;
    case skBoolean:
      std::memcpy(&FValueMem->Boolean, FieldValue, 2);
      break;
    case skValue64:
      if (ValueKindOf(field->DataType()) == vkFloat)
        std::memcpy(&FValueMem->Float, FieldValue, 8);
      else
        std::memcpy(&FValueMem->Int64, FieldValue, 8);
      break;
    default:
      break;  // texts are passed as text
  }
}

// Every call resets the three tests to accept-all first, so any early return below leaves an
// expression that accepts every record.
void TLumbraFieldFilterExp::SetComparisonOperator(TLumbraFilterComparisonOperators Value) {
  FComparisonOperator = Value;
  AcceptValue = IsEqual = IsLesser = &AcceptAll;
  if (Value == CmpNull) {
    AcceptValue = &IsNullTest;
    FValue = FFieldFilter->Field();
    return;
  }
  if (Value == CmpNotNull) {
    AcceptValue = &NotNullTest;
    FValue = FFieldFilter->Field();
    return;
  }
  // Without a converted value no test can be chosen.
  if (Value == CmpUnknown || !FFieldFilter->Field() || !FValueMem) return;
  const TLumbraValueKind kind = ValueKindOf(FFieldFilter->Field()->DataType());
  const TestSet* tests = TestsOf(kind);
  if (!tests) return;
  // Booleans have only equal and not-equal tests.
  if (kind == vkBoolean && Value != CmpEqual && Value != CmpNotEqual) return;
  Op op = opEq;
  switch (Value) {
    case CmpEqual:
      op = opEq;
      break;
    case CmpNotEqual:
      op = opNe;
      break;
    case CmpGreater:
      op = opGt;
      break;
    case CmpGreateOrEqual:
      op = opGe;
      break;
    case CmpLesserOrEqual:
      op = opLe;
      break;
    case CmpLesser:
      op = opLt;
      break;
    default:
      return;
  }
  const bool text = kind == vkAnsiText || kind == vkMemo || kind == vkWideText;
  if (text) {
    FValueMem->Collator = FFieldFilter->FieldFilters()->Collator(
        FFieldFilter->FieldFilters()->Options().Contains(platform::loCaseInsensitive));
    // A contains key is a contains test whatever wildcards the text holds.
    if (op == opEq && FKeyMatch == kmContains) {
      op = opContains;
    } else if (op == opEq && FKeyMatch == kmWildcards) {
      // Wildcards: "%" counts as "*".
      int stars = 0;
      for (const char c : FTextValue) stars += c == '*' || c == '%';
      const auto isStar = [](char c) { return c == '*' || c == '%'; };
      // "*ab" has one star in front and becomes an ends test, "ab*" a starts test, and "a*b" or
      // "*ab*" a contains test; the compared value is the text with its stars removed ("ab").
      if (stars == 1 && isStar(FTextValue.front()))
        op = opEnds;
      else if (stars == 1 && isStar(FTextValue.back()))
        op = opStarts;
      else if (stars >= 1)
        op = opContains;  // two or more, or one in the middle
    }
  }
  // IsEqual and IsLesser are kept whatever the operator, for the binary search of NarrowRange over
  // a sorted index.
  AcceptValue = tests->Tests[op];
  IsEqual = tests->Tests[opEq];
  IsLesser = tests->Tests[opLt];
}

// Builds the expression's part of the filter text from its value, quotes stripped and put back by
// the field type: a second expression "Or" on a string field with value abc gives ` Or =  "abc"`.
std::string TLumbraFieldFilterExp::ExpressionText() const {
  TLumbraSQLTokenizer tokenizer;
  tokenizer.SetText(Value());
  // Quotes and brackets in the value are removed so the quotes added below are the only ones.
  tokenizer.RemoveTokenTypes({ttSingleQuote, ttDoubleQuote, ttGraveQuote, ttHash, ttSquareOpen, ttSquareClose});
  const std::string joined = tokenizer.Text();
  std::string quote;
  if (const TField* f = FFieldFilter->Field()) {
    switch (f->DataType()) {
      case ftString:
      case ftFixedChar:
      case ftWideString:
        quote = "\"";
        break;
      case ftDate:
      case ftTime:
      case ftDateTime:
        quote = "#";
        break;
      default:
        break;
    }
  }
  // The arrays are read by the operators' values, so their order has to follow the order of the
  // two enums.
  static const char* const logical[] = {"", " And", " Or"};
  static const char* const comparison[] = {"", " = ", " <> ", " > ", " >= ", " <= ", " < ", " Null ", " NotNull "};
  return std::string(logical[FLogicalOperator]) + comparison[FComparisonOperator] + " " + quote + joined + quote;
}

// ---------------------------------------------------------------------------
// The filter of one field

TLumbraFieldFilter::TLumbraFieldFilter(TLumbraFieldFilters* FieldFilters, TField* Field)
    : FFieldFilters(FieldFilters), FField(Field) {
  (void)FInMemoryIndex;
}

// Clearing on destruction releases the expressions this filter owns.
TLumbraFieldFilter::~TLumbraFieldFilter() { Clear(); }

// Builds one expression; an unknown operator, an empty value for a value test, or a value that
// cannot be converted adds nothing and sends no change.
void TLumbraFieldFilter::AddFilterExpression(TLumbraFilterLogicalOperators LogicalOperator,
                                             TLumbraFilterComparisonOperators ComparisonOperator,
                                             const std::string& FilterValue) {
  if (ComparisonOperator == CmpUnknown) return;
  const bool nullTest = ComparisonOperator == CmpNull || ComparisonOperator == CmpNotNull;
  if (FilterValue.empty() && !nullTest) return;
  auto exp = std::make_unique<TLumbraFieldFilterExp>(this);
  try {
    // The first expression of a filter has no logical operator, whatever was asked.
    exp->SetLogicalOperator(Count() == 0 ? opNone : LogicalOperator);
    // A null test carries no value: the operator is known before the value.
    if (nullTest) exp->SetComparisonOperator(ComparisonOperator);
    // The value is converted before the operator is set, because the tests are chosen from the
    // converted value.
    exp->SetValue(FilterValue);
    exp->SetComparisonOperator(ComparisonOperator);
  } catch (...) {
    return;  // the filter stays as it was
  }
  Add(std::move(exp));
  FFieldFilters->Changed();
}

// Key conditions are joined by And and bypass the conversion errors that AddFilterExpression
// catches.
void TLumbraFieldFilter::AddKeyCondition(const std::string& Value, bool Contains) {
  auto exp = std::make_unique<TLumbraFieldFilterExp>(this);
  exp->SetLogicalOperator(Count() == 0 ? opNone : opAnd);
  exp->SetKeyValue(Value, Contains);
  Add(std::move(exp));
  FFieldFilters->Changed();
}

void TLumbraFieldFilter::ClearFilter() {
  Clear();
  FFiltered = false;
  FFieldFilters->Changed();
}

void TLumbraFieldFilter::SetFiltered(bool Value) {
  if (Value == FFiltered) return;
  FFiltered = Value;
  FFieldFilters->Changed();
}

// Gives the field name in double quotes, each expression's text and a closing ";", or nothing for
// a filter without expressions.
std::string TLumbraFieldFilter::FilterText() const {
  if (Count() == 0) return std::string();
  std::string text = "\"" + (FField ? FField->FieldName() : std::string()) + "\"";
  for (int i = 0; i < Count(); ++i) text += " " + Items(i)->ExpressionText();
  return text + ";";
}

// Runs left to right with no precedence: an Or is tried only while the result is false, and a
// false result at an And ends the whole filter. For "= 1 Or = 2 And > 0", value 2 passes; value 3
// fails at the And.
bool TLumbraFieldFilter::AcceptValue(TLumbraRecordset& Recordset, const std::uint8_t* FieldValue) const {
  bool result = true;
  for (int i = 0; i < Count(); ++i) {
    const TLumbraFieldFilterExp& exp = *Items(i);
    switch (exp.LogicalOperator()) {
      case opNone:
        result = exp.AcceptValue(Recordset, FieldValue, exp.FilterValue());
        break;
      case opAnd:
        if (result) result = exp.AcceptValue(Recordset, FieldValue, exp.FilterValue());
        // A later Or cannot bring back a record rejected here.
        if (!result) return false;
        break;
      case opOr:
        if (!result) result = exp.AcceptValue(Recordset, FieldValue, exp.FilterValue());
        break;
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// The filter set

TLumbraFieldFilters::TLumbraFieldFilters(TLumbraDataset* Dataset, TNotifyEvent OnChange)
    : FDataset(Dataset), FOnChange(std::move(OnChange)) {}

// The change handler is dropped first, so clearing while destroying calls no handler.
TLumbraFieldFilters::~TLumbraFieldFilters() {
  FOnChange = nullptr;
  Clear();
}

// One collator for each case option, made on first use and kept for the set's lifetime, so
// expressions may hold the pointer.
const platform::TCollator* TLumbraFieldFilters::Collator(bool CaseInsensitive) {
  std::unique_ptr<platform::TCollator>& c = FCollators[CaseInsensitive ? 1 : 0];
  if (!c) c = std::make_unique<platform::TCollator>(CaseInsensitive);
  return c.get();
}

// The filters are slots indexed by the fields' Tag, so a field's filter is found without a search.
void TLumbraFieldFilters::InitFieldFilters() {
  const bool updating = FUpdating;
  FUpdating = true;
  DestroyFieldFilters();
  const std::vector<TField*>& fields = FDataset->Fields().List();
  int slots = 0;
  // A field with Tag 5 makes six slots; tags no field uses stay null.
  for (TField* f : fields) slots = std::max(slots, f->Tag() + 1);
  SetCount(slots);  // empty slots are null
  // Fields with a negative tag get no filter, and a second field with a tag already used does not
  // replace the first one's filter.
  for (TField* f : fields)
    if (f->Tag() >= 0 && !Items(f->Tag())) List()[f->Tag()] = new TLumbraFieldFilter(this, f);
  FUpdating = updating;
}

// Every cached shortcut is dropped first, since they point at filters about to be destroyed.
void TLumbraFieldFilters::DestroyFieldFilters() {
  FKeyFieldsValid = false;
  FFilterTextPending = false;
  FLocateKeysHeld = false;
  FKeyTestsCurrent = false;
  FSingleIndexedFilter = nullptr;
  const bool updating = FUpdating;
  FUpdating = true;
  FActiveFilters.clear();
  FActiveTestsValid = false;
  FInMemoryIndexedFilter = nullptr;
  Clear();
  FFilterText.clear();
  ResetResults();
  FUpdating = updating;
}

// Any change to a filter makes the prepared tests, the held locate keys and the remembered single
// indexed filter stale; the handler is called only outside an update.
void TLumbraFieldFilters::Changed() {
  FActiveTestsValid = false;
  FKeyTestsCurrent = false;
  FLocateKeysHeld = false;
  FSingleIndexedFilter = nullptr;
  if (!FUpdating && FOnChange) FOnChange(*this);
}

// Ending an update sends the one change notice it held back.
void TLumbraFieldFilters::EndUpdate() {
  if (!FUpdating) return;
  FUpdating = false;
  Changed();
}

// True when at least one field's filter is on.
bool TLumbraFieldFilters::Filtered() const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i) && Items(i)->Filtered()) return true;
  return false;
}

// Each ClearFilter sends a change notice of its own unless an update is running.
void TLumbraFieldFilters::ClearFilters() {
  for (int i = 0; i < Count(); ++i)
    if (TLumbraFieldFilter* f = Items(i)) f->ClearFilter();
  FActiveFilters.clear();
  FActiveTestsValid = false;
  ResetResults();
}

// Turns on exactly the filters that hold expressions and turns off the rest.
void TLumbraFieldFilters::EnableFilters() {
  for (int i = 0; i < Count(); ++i)
    if (TLumbraFieldFilter* f = Items(i)) f->SetFiltered(f->HasFilterExpression());
}

void TLumbraFieldFilters::DisableFilters() {
  for (int i = 0; i < Count(); ++i)
    if (TLumbraFieldFilter* f = Items(i)) f->SetFiltered(false);
}

// UpdateLocateKeys already brought the tests up to date in place; that state is used once and the
// next call rebuilds.
void TLumbraFieldFilters::InitActiveFilters() {
  if (FKeyTestsCurrent) {
    FKeyTestsCurrent = false;
    if (FActiveTestsValid) return;
  }
  FActiveFilters.clear();
  FActiveTests.clear();
  for (TField* f : FDataset->Fields().List())
    if (TLumbraFieldFilter* filter = FilterByField(f); filter && filter->Filtered()) FActiveFilters.push_back(filter);
  // Tests read values at fixed offsets into record buffers, so they are built only while the cache
  // is active.
  const TLumbraRecordset& cache = FDataset->Recordset();
  FActiveTestsValid = cache.Active();
  if (!FActiveTestsValid) return;
  for (const TLumbraFieldFilter* filter : FActiveFilters) {
    // A filter with one expression is tested through its test function directly; several
    // expressions go through the filter's AcceptValue with its And and Or rules.
    const bool single = filter->Count() == 1;
    FActiveTests.push_back({cache.FieldValueOffset(filter->Field()->Tag()),
                            single ? filter->Items(0)->AcceptValue : nullptr,
                            single ? filter->Items(0)->FilterValue() : nullptr, filter});
  }
}

// The field must be the one the slot was made for; a field of another dataset with the same tag
// finds nothing.
TLumbraFieldFilter* TLumbraFieldFilters::FilterByField(const TField* Field) const {
  if (!Field || Field->Tag() < 0 || Field->Tag() >= Count()) return nullptr;
  TLumbraFieldFilter* filter = Items(Field->Tag());
  return filter && filter->Field() == Field ? filter : nullptr;
}

// An unknown name reports the dataset's "no entry for field" error.
TLumbraFieldFilter* TLumbraFieldFilters::FilterByFieldName(const std::string& Value) const {
  if (TLumbraFieldFilter* filter = FilterByField(FDataset->FindField(Value))) return filter;
  RaiseNoEntryForFieldName(FDataset);
}

// Concatenates each filter's text, in slot order.
std::string TLumbraFieldFilters::GetFilterText(bool FilteredOnly) const {
  std::string text;
  for (int i = 0; i < Count(); ++i)
    if (const TLumbraFieldFilter* f = Items(i); f && (!FilteredOnly || f->Filtered())) text += f->FilterText();
  return text;
}

// The source's filters are carried over through its filter text, parsed here against the copied
// dataset's fields; on a parse error the update flag is restored before rethrowing.
void TLumbraFieldFilters::Assign(const TLumbraFieldFilters& Source) {
  const bool updating = FUpdating;
  FUpdating = true;
  FDataset = Source.FDataset;
  FOptions = Source.FOptions;
  FResultRecordsMaxCount = Source.FResultRecordsMaxCount;
  InitFieldFilters();
  try {
    ParseFilterText(Source.FilterText());
  } catch (...) {
    FUpdating = updating;
    throw;
  }
  // On/off states are copied slot by slot, which matches while both sets were made from the same
  // fields.
  for (int i = 0; i < Count() && i < Source.Count(); ++i)
    if (Items(i) && Source.Items(i)) Items(i)->SetFiltered(Source.Items(i)->Filtered());
  FUpdating = updating;
  Changed();
}

// ---------------------------------------------------------------------------
// The grammar

void TLumbraFieldFilters::SyntaxError(const std::string& Before) {
  // The message is followed by the text read just before the error.
  const std::string msg = std::string(LumbraMsg(msgDatasetParseFilterText)) + Before;
  // Level 3 records and raises; the plain raise below serves a dataset without a database.
  if (FDataset->Database()) FDataset->Database()->DatabaseError().ReportError(msg, -1, 3, FDataset);
  platform::DatabaseError(msg, FDataset);
}

// Holds notices back for its scope and sends one change when it ends, even when the scope ends by
// an exception.
class TLumbraFieldFilters::TOneNotification {
 public:
  explicit TOneNotification(TLumbraFieldFilters& Set) : FSet(Set), FWas(Set.FUpdating) { Set.FUpdating = true; }
  ~TOneNotification() {
    FSet.FUpdating = FWas;
    FSet.Changed();
  }
  TOneNotification(const TOneNotification&) = delete;
  TOneNotification& operator=(const TOneNotification&) = delete;

 private:
  TLumbraFieldFilters& FSet;
  bool FWas;
};

// Text grammar: a field name, then expressions of an optional And, Or or comma, an operator and a
// value; "," repeats the last operator as an Or; ";" ends a field's group. "Name = a*, b*; Age >
// 30" gives Name starts with "a" Or starts with "b", and Age greater than 30.
void TLumbraFieldFilters::ParseFilterText(const std::string& Text) {
  // An unchanged text leaves the filters as they are and sends no notice.
  if (Text == FilterText()) return;
  FFilterText = Text;
  FFilterTextPending = false;
  // Declared before ClearFilters so that clearing and every added expression send a single notice
  // together.
  const TOneNotification once(*this);  // one notification for the whole parse
  ClearFilters();
  TLumbraSQLTokenizer tokenizer;
  tokenizer.SetText(Text);
  // Quotes are dropped, so a quoted value is read as its tokens joined; spaces inside a value are
  // dropped with the whitespace tokens.
  tokenizer.RemoveTokenTypes(
      {ttSingleQuote, ttDoubleQuote, ttGraveQuote, ttHash, ttSquareOpen, ttSquareClose, ttWhitespace});
  const TLumbraSQLTokens& tokens = tokenizer.Tokens();
  const int n = tokens.Count();
  const auto type = [&](int i) { return tokens.Items(i)->TokenType; };
  int i = 0;
  try {
    // Tokens before a field name are skipped.
    while (i < n) {
      if (type(i) != ttIdentifier) {
        ++i;
        continue;
      }
      TField* field = FDataset->FindField(tokens.Items(i)->Text);
      TLumbraFieldFilter* filter = field ? FilterByField(field) : nullptr;
      // Thrown to reach the syntax error with the text read so far.
      if (!filter) throw std::runtime_error("unknown field");
      ++i;
      TLumbraFilterComparisonOperators comparison = CmpUnknown;
      while (i < n) {
        const int p = i;
        TLumbraFilterLogicalOperators logical = opNone;
        // A comma is not consumed here: the operator switch below reads it again as "repeat the
        // last operator".
        if (type(i) == ttComma) {
          logical = opOr;
        } else if (type(i) == ttAnd) {
          logical = opAnd;
          ++i;
        } else if (type(i) == ttOr) {
          logical = opOr;
          ++i;
        }
        TLumbraFilterComparisonOperators previous = comparison;
        comparison = CmpUnknown;
        if (i < n) {
          switch (type(i)) {
            case ttEqual:
              comparison = CmpEqual;
              break;
            case ttNotEqual:
              comparison = CmpNotEqual;
              break;
            case ttGreater:
              comparison = CmpGreater;
              break;
            case ttGreaterOrEqual:
              comparison = CmpGreateOrEqual;
              break;
            case ttLesser:
              comparison = CmpLesser;
              break;
            case ttLesserOrEqual:
              comparison = CmpLesserOrEqual;
              break;
            case ttNull:
              comparison = CmpNull;
              break;
            case ttNotNull:
              comparison = CmpNotNull;
              break;
            // The comma stands for the last operator: "Name = a, b" is Name = a Or Name = b.
            case ttComma:
              comparison = previous;
              break;
            default:
              break;
          }
        }
        const bool nullTest = comparison == CmpNull || comparison == CmpNotNull;
        // A null test is passed too, so that a ";" after it starts the next
        // group instead of ending the parse.
        if (comparison != CmpUnknown) ++i;
        std::string value;
        while (!nullTest && i < n &&
               (type(i) == ttIdentifier || type(i) == ttStar || type(i) == ttNumber || type(i) == ttDateTime ||
                type(i) == ttPercent)) {
          value += tokens.Items(i)->Text;
          ++i;
        }
        // A value with no operator ends the parse; the filters added so far stay off, because
        // EnableFilters is not reached.
        if (comparison == CmpUnknown) return;  // a value without an operator: nothing is enabled
        filter->AddFilterExpression(logical, comparison, value);
        // Skips to the next field name and leaves this field's loop.
        if (i < n && type(i) == ttSemiColon) {
          while (i < n && type(i) != ttIdentifier) ++i;
          break;
        }
        // Guarantees progress over a token that is neither an operator nor a value.
        if (i == p) ++i;
      }
    }
  } catch (...) {
    // The text before the error, back to the nearest star.
    int from = std::min(i, n) - 1;
    while (from >= 0 && type(from) != ttStar) --from;
    // The text between the nearest star before the error and the error: for tokens "Nme = ab*cd"
    // with an unknown field, it is empty, since nothing was read past the name.
    std::string before;
    for (int k = from + 1; k < std::min(i, n); ++k) before += tokens.Items(k)->Text;
    // SyntaxError raises, so EnableFilters is not reached after a syntax error.
    SyntaxError(before);
  }
  // A parsed filter is on when it holds at least one expression.
  EnableFilters();
}

// The locate form: one equality or contains condition per key field, with a null key value
// becoming a null test.
void TLumbraFieldFilters::ParseFilterText(const std::string& KeyFields, const platform::Variant& KeyValues,
                                          platform::TLocateOptions FilterOptions) {
  FOptions = FilterOptions;
  // The fields of the key list last read, while the field filters are the
  // same (repeated searches on the same keys read no names).
  if (!FKeyFieldsValid || KeyFields != FKeyFieldsText) {
    // Parsing the list again makes the held locate keys stale, since they belong to the old
    // fields.
    FKeyFieldsValid = false;
    FLocateKeysHeld = false;
    FDataset->GetFieldList(FKeyFields, KeyFields);
    FKeyFieldsText = KeyFields;
    FKeyFieldsValid = true;
  }
  const std::vector<TField*>& fields = FKeyFields;
  const bool partial = FOptions.Contains(platform::loPartialKey);
  if (!fields.empty()) {
    // The values as given, without a copy: a repeated search on the same
    // key fields changes the values of its expressions in place.
    const platform::Variant* values = &KeyValues;
    // A single value counts as one key, so one key field pairs with a plain variant.
    std::size_t count = 1;
    if (KeyValues.IsArray()) {
      const std::vector<platform::Variant>& items = KeyValues.ArrayItems();
      values = items.data();
      count = items.size();
    }
    // When the key count matches and the expressions have the key shape, only their values change
    // and no filter is rebuilt.
    if (count == fields.size() && UpdateLocateKeys(values, count, partial)) return;
  }
  // No key field: no condition, and the locate finds nothing.
  const std::vector<platform::Variant> values =
      fields.empty() ? std::vector<platform::Variant>() : KeyValueList(fields, KeyValues, KeyFields);
  // Otherwise the conditions are rebuilt, and the text is given to them whole.
  SetKeyConditions(fields, values, partial, LocateConditionText(fields, values, partial));
}

// Changes the values of the held key expressions in place; false when any value is null or the
// filters do not have the key shape, and the caller then rebuilds.
bool TLumbraFieldFilters::UpdateLocateKeys(const platform::Variant* Values, std::size_t N, bool Partial) {
  const std::vector<TField*>& fields = FKeyFields;
  // A null key needs a null test, which an equality expression cannot become.
  for (std::size_t k = 0; k < N; ++k)
    if (Values[k].IsNull()) return false;
  if (!FLocateKeysHeld || FLocateKeyTexts.size() != N) {
    // The same key fields as now, each with its one key expression and no
    // other filter on.
    int filtered = 0;
    // The shape is checked once and kept while FLocateKeysHeld stays set; any Changed clears it.
    for (int i = 0; i < Count(); ++i)
      if (const TLumbraFieldFilter* f = Items(i); f && f->Filtered()) ++filtered;
    if (filtered != static_cast<int>(N)) return false;
    for (std::size_t k = 0; k < N; ++k) {
      const TLumbraFieldFilter* f = FilterByField(fields[k]);
      if (!f || !f->Filtered() || f->Count() != 1 || f->Items(0)->ComparisonOperator() != CmpEqual ||
          f->Items(0)->FilterValue() == nullptr)
        return false;
    }
    // One text slot per key, used when the filter text is written.
    FLocateKeyTexts.resize(N);
    FLocateKeysHeld = true;
  }
  for (std::size_t k = 0; k < N; ++k) {
    TLumbraFieldFilterExp& exp = *FilterByField(fields[k])->Items(0);
    // Integer keys keep their number; the text is made only when the filter text is asked for.
    const bool integer = Values[k].Type() == platform::VarType::Integer;
    const std::int64_t i = integer ? Values[k].AsInt64() : 0;
    try {
      // The first key that fails can leave the old condition in place; a later one cannot, since
      // the earlier keys already hold new values.
      if (!integer || !exp.SetIntegerKey(i)) exp.SetKeyValue(Values[k], Partial);
    } catch (...) {
      // A value the field cannot take: the condition stays as it was, or,
      // when keys before it changed already, no half condition stays behind.
      if (k > 0) {
        // Clearing inside its own notice sends one change for the whole reset.
        const TOneNotification once(*this);
        ClearFilters();
        FFilterText.clear();
        FFilterTextPending = false;
      }
      throw;
    }
    TLocateKeyText& key = FLocateKeyTexts[k];
    key.IsInteger = integer;
    if (integer)
      key.Integer = i;
    else
      key.Text.assign(exp.KeyText());
  }
  // The filter text is written later by WriteLocateFilterText, only if someone asks for it.
  FFilterTextPending = true;
  FLocatePartial = Partial;
  // The active tests stay as they are, with the tests and values the key
  // expressions hold now.
  if (FActiveTestsValid) {
    // Only single-expression tests are refreshed; SetKeyValue can change a text test between equal
    // and contains, so the function is read again along with the value.
    for (TActiveTest& t : FActiveTests) {
      if (!t.Test) continue;
      const TLumbraFieldFilterExp& exp = *t.Filter->Items(0);
      t.Test = exp.AcceptValue;
      t.Value = exp.FilterValue();
    }
    FKeyTestsCurrent = true;
  }
  // Sent directly, since Changed would drop the held keys and the refreshed tests.
  if (!FUpdating && FOnChange) FOnChange(*this);
  return true;
}

// Builds the key text from the held keys: keys Name "ab" with partial matching and Id 7 give
// `Name= "*ab*"; Id= "7"` when only Name's type takes a partial key.
void TLumbraFieldFilters::WriteLocateFilterText() const {
  FFilterTextPending = false;
  std::string text;
  for (std::size_t k = 0; k < FKeyFields.size() && k < FLocateKeyTexts.size(); ++k) {
    const TField* field = FKeyFields[k];
    // The stars mark a contains match, for a partial locate on a type that takes one.
    const char* star = FLocatePartial && IsPartialKeyType(field->DataType()) ? "*" : "";
    if (k > 0) text += "; ";
    text += field->FieldName();
    text += "= \"";
    text += star;
    const TLocateKeyText& key = FLocateKeyTexts[k];
    text += key.IsInteger ? std::to_string(key.Integer) : key.Text;
    text += star;
    text += '"';
  }
  FFilterText = std::move(text);
}

// Places a zero key expression on each field so that the following locates can change values in
// place; an unknown field raises after the update flag is restored.
void TLumbraFieldFilters::PrepareKeyConditions(const std::vector<TField*>& Fields, const std::string& Text) {
  const bool updating = FUpdating;
  FUpdating = true;
  ClearFilters();
  FFilterText = Text;
  FFilterTextPending = false;
  for (TField* field : Fields) {
    TLumbraFieldFilter* f = FilterByField(field);
    if (!f) {
      FUpdating = updating;
      RaiseNoEntryForFieldName(FDataset);
    }
    auto exp = std::make_unique<TLumbraFieldFilterExp>(f);
    // The placeholder has the shape UpdateLocateKeys checks for: one equality with a value.
    exp->SetKeyPlaceholder();
    f->Add(std::move(exp));
  }
  EnableFilters();
  FUpdating = updating;
  Changed();
}

// Values are given as text here, with Contains making text keys contains tests.
void TLumbraFieldFilters::SetKeyConditions(const std::vector<TField*>& Fields,
                                           const std::vector<platform::Variant>& Values, bool Contains,
                                           const std::string& Text) {
  // The same key fields as now, each with its one key expression and no
  // other filter on: the values and tests change in place.
  bool same = !Fields.empty() && Values.size() == Fields.size();
  int filtered = 0;
  for (int i = 0; same && i < Count(); ++i)
    if (const TLumbraFieldFilter* f = Items(i); f && f->Filtered()) ++filtered;
  same = same && filtered == static_cast<int>(Fields.size());
  for (std::size_t k = 0; same && k < Fields.size(); ++k) {
    const TLumbraFieldFilter* f = FilterByField(Fields[k]);
    same = f && f->Filtered() && f->Count() == 1 && f->Items(0)->ComparisonOperator() == CmpEqual &&
           !Values[k].IsNull() && f->Items(0)->FilterValue() != nullptr;
  }
  // Only values changed: one notice, and the tests are rebuilt on the next InitActiveFilters.
  if (same) {
    for (std::size_t k = 0; k < Fields.size(); ++k)
      FilterByField(Fields[k])->Items(0)->SetKeyValue(Values[k].AsString(), Contains);
    FFilterText = Text;
    FFilterTextPending = false;
    Changed();
    return;
  }
  // A full rebuild sends one notice when the function ends, whether it ends normally or by
  // throwing.
  const TOneNotification once(*this);
  FFilterText = Text;
  FFilterTextPending = false;
  ClearFilters();
  try {
    for (std::size_t k = 0; k < Fields.size() && k < Values.size(); ++k) {
      TLumbraFieldFilter* f = FilterByField(Fields[k]);
      if (!f) RaiseNoEntryForFieldName(FDataset);
      // A null key matches only null values, through a null test.
      if (Values[k].IsNull())
        f->AddFilterExpression(opNone, CmpNull, std::string());
      else
        f->AddKeyCondition(Values[k].AsString(), Contains);
    }
  } catch (...) {
    // No half condition stays behind: a later scan finds nothing.
    ClearFilters();
    FFilterText.clear();
    throw;
  }
  // Turns on the filters that just received conditions.
  EnableFilters();
}

// ---------------------------------------------------------------------------
// Accepting and scanning

bool TLumbraFieldFilters::AcceptRecord(const std::uint8_t* RecordBuffer) const {
  // The fast path reads each value at its offset in the record; the slow path, used before
  // InitActiveFilters ran or with an inactive cache, looks each slot up.
  TLumbraRecordset& cache = FDataset->Recordset();
  // Every active filter must accept the record; the first refusal ends the test.
  if (FActiveTestsValid) {
    for (const TActiveTest& t : FActiveTests) {
      const std::uint8_t* value = RecordBuffer + t.Offset;
      if (t.Test ? !t.Test(cache, value, t.Value) : !t.Filter->AcceptValue(cache, value)) return false;
    }
    return true;
  }
  // The slow path ignores single-expression shortcuts and runs each filter's AcceptValue.
  for (const TLumbraFieldFilter* filter : FActiveFilters)
    if (!filter->AcceptValue(cache, cache.FieldValuePtr(RecordBuffer, filter->Field()->Tag()))) return false;
  return true;
}

// Exposes the one test, offset and value when exactly one single-expression filter is active, for
// a caller that loops over records itself.
bool TLumbraFieldFilters::SingleTest(TFieldFilterExpAcceptValueFunc& Test, int& Offset, const void*& Value) const {
  if (!FActiveTestsValid || FActiveTests.size() != 1 || !FActiveTests[0].Test) return false;
  Test = FActiveTests[0].Test;
  Offset = FActiveTests[0].Offset;
  Value = FActiveTests[0].Value;
  return true;
}

// 4096 entries is where the list's memory is released instead of kept.
void TLumbraFieldFilters::ResetResults() {
  // A small list keeps its storage for the next scan; a large one is freed.
  if (FResultRecordsList.Capacity() > 4096)
    FResultRecordsList.Clear();
  else
    FResultRecordsList.SetCount(0);
  FResultRecordsListCurrentIndex = -1;
  FResultRecordsListCurrentRecordIndex = -1;
  FMoveState = platform::grError;
  FRangeStart = 0;
  // The range covers the whole visible list; an inactive dataset gives -1 and no scan.
  FRangeStop = FDataset && FDataset->Active() ? FDataset->Recordset().RecordsCount() - 1 : -1;
}

// Fills the result list with visible positions of accepted records, in visible order, up to
// FResultRecordsMaxCount; through an index when one filter can narrow the search.
void TLumbraFieldFilters::ScanRecords() {
  ResetResults();
  // No active filter means no results, not every record.
  if (FActiveFilters.empty()) return;
  FCanDoBinaryScan = false;
  FInMemoryIndexedFilter = nullptr;
  TLumbraRecordset& cache = FDataset->Recordset();
  const TLumbraInMemoryIndex* currentIndex = nullptr;  // the chosen filter's, when known to be current
  // Narrowing asks the dataset's indexes to choose one filter; partial-key locates cannot search
  // the index by equality and scan.
  if (FAllowNarrowing) {
    // A single filter chosen by the last scan is chosen again while nothing
    // changed and its index is current (what the choice would find).
    TLumbraFieldFilter* chosen = nullptr;
    // The remembered filter saves asking the indexes again for a repeated single-filter scan;
    // Changed forgets it.
    if (FSingleIndexedFilter && FActiveFilters.size() == 1 && FActiveFilters[0] == FSingleIndexedFilter &&
        FDataset->Indexed()) {
      const TLumbraInMemoryIndex* index = FDataset->Indexes().IndexByField(FSingleIndexedFilter->Field());
      if (index && index->Current()) {
        chosen = FSingleIndexedFilter;
        currentIndex = index;
      }
    }
    if (!chosen) {
      // The candidates are copied so the index search gets a list it may reorder without touching
      // FActiveFilters.
      FCandidates.assign(FActiveFilters.begin(), FActiveFilters.end());
      chosen = static_cast<TLumbraFieldFilter*>(FDataset->Indexes().GetIndexedFilter(FCandidates));
      FSingleIndexedFilter = FActiveFilters.size() == 1 ? chosen : nullptr;
    }
    if (chosen) {
      FInMemoryIndexedFilter = chosen;
      FCanDoBinaryScan = !FOptions.Contains(platform::loPartialKey);
    }
  }
  // A text equality with wildcards is no equality the index can find.
  if (FCanDoBinaryScan) {
    // The index works on the first expression only, as its value and test functions belong to it.
    const TLumbraFieldFilterExp& exp = *FInMemoryIndexedFilter->Items(0);
    const TLumbraValueKind kind = ValueKindOf(FInMemoryIndexedFilter->Field()->DataType());
    const bool text = kind == vkAnsiText || kind == vkMemo || kind == vkWideText;
    if (text && exp.ComparisonOperator() == CmpEqual && exp.Value().find_first_of("*%") != std::string::npos)
      FCanDoBinaryScan = false;
  }
  if (FCanDoBinaryScan) {
    NarrowRange(FInMemoryIndexedFilter, currentIndex);
    return;
  }
  // A range of -1 means the dataset or cache had no records to scan.
  if (FRangeStart < 0 || FRangeStop < 0) return;
  for (int pos = FRangeStart; pos <= FRangeStop; ++pos) {
    if (!AcceptRecord(cache.Records(pos))) continue;
    FResultRecordsList.Add(pos);
    // The cap counts results, not records tested.
    if (FResultRecordsList.Count() >= FResultRecordsMaxCount) break;
  }
}

// The index keeps the visible records sorted by the field: the records whose
// value meets the single expression form one run of it, found by binary
// search. The run's records are taken back in the order of the visible list
// (so that the result is exactly the full scan's) and tested as usual.
void TLumbraFieldFilters::NarrowRange(TLumbraFieldFilter* Filter, const TLumbraInMemoryIndex* Current) {
  // Finds the run of index entries the first expression selects, turns it back into visible
  // positions and tests those records against every filter.
  TLumbraRecordset& cache = FDataset->Recordset();
  const TLumbraInMemoryIndex* index = Current ? Current : FDataset->Indexes().IndexByField(Filter->Field());
  const TLumbraFieldFilterExp& exp = *Filter->Items(0);
  // A stale or missing index yields no range and no results instead of a wrong answer.
  if (!index || !(Current || index->Current())) {
    FRangeStart = FRangeStop = -1;
    return;
  }
  const std::vector<std::uint8_t*>& sorted = index->IndexedRecords();
  const int slot = Filter->Field()->Tag();
  const void* value = exp.FilterValue();
  // Null values come first in the index and fail every comparison.
  const auto lesser = [&](std::uint8_t* r) {
    // True for entries before the run: nulls and values lesser than the filter value, so
    // partition_point finds the run's start.
    const std::uint8_t* v = cache.FieldValuePtr(r, slot);
    return TLumbraRecordset::IsFieldNull(v) || exp.IsLesser(cache, v, value);
  };
  // True up to the run's end: nulls, lesser and equal values.
  const auto notGreater = [&](std::uint8_t* r) {
    const std::uint8_t* v = cache.FieldValuePtr(r, slot);
    return TLumbraRecordset::IsFieldNull(v) || exp.IsLesser(cache, v, value) || exp.IsEqual(cache, v, value);
  };
  using It = std::vector<std::uint8_t*>::const_iterator;
  const It end = sorted.end();
  It lower;
  // 32-bit integer keys search a compact copy of the index's values instead of reading each
  // record.
  const bool int32Keys = ValueKindOf(Filter->Field()->DataType()) == vkInt32;
  if (int32Keys) {
    // 32-bit integers: the search runs over a copy of the index's values,
    // kept while the index keeps its generation, instead of through the
    // records.
    if (FIndexKeysOf != index || FIndexKeysGeneration != index->Generation() || FIndexKeys.Count() != sorted.size()) {
      // Positions are passed only when their count matches; each is checked again when read.
      const bool mapped = FIndexPositions.size() == sorted.size();  // checked entry by entry when used
      FIndexKeys.Assign(sorted.data(), sorted.size(), cache.FieldValueOffset(slot),
                        mapped ? FIndexPositions.data() : nullptr);
      FIndexKeysOf = index;
      FIndexKeysGeneration = index->Generation();
    }
    const std::int32_t key = static_cast<const TLumbraFilterValue*>(value)->Int32;
    // The first entry whose key is not less than the filter value.
    const std::size_t at = FIndexKeys.LowerBound(key);
    // A value found: its record and its entry of the visible list are read
    // at once, while the run's end is sought.
    if (at < FIndexKeys.Count() && FIndexKeys.Key(at) == key) {
      const TLumbraIndexKeys::TEntry& e = FIndexKeys.Entry(at);
      __builtin_prefetch(cache.FieldValuePtr(e.Record, slot));
      if (e.Position >= 0 && e.Position < cache.RecordsCount()) __builtin_prefetch(cache.VisibleRecords() + e.Position);
    }
    lower = sorted.begin() + static_cast<std::ptrdiff_t>(at);
  } else {
    // A binary search with the expression's own lesser test, for every other kind.
    lower = std::partition_point(sorted.begin(), end, lesser);
  }
  // The run of equal values is short as a rule: its end is found by
  // galloping from its start.
  It upper = lower;
  // The integer copy finds the run's end itself.
  if (int32Keys) {
    const std::int32_t key = static_cast<const TLumbraFilterValue*>(value)->Int32;
    const auto at = static_cast<std::size_t>(lower - sorted.begin());
    // The entry after the last equal key, searched from the run's start.
    const std::size_t stop = FIndexKeys.UpperBound(at, key);
    // An equality on a unique key takes this path: no match ends here, and one match whose stored
    // position still shows its record is tested alone.
    if (exp.ComparisonOperator() == CmpEqual && stop - at <= 1) {
      // An equality that finds no value or one (a locate on a key as a
      // rule): its entry gives the record and, while it still holds it, its
      // visible position; one that no longer does takes the way below.
      if (stop == at) {
        FRangeStart = FRangeStop = -1;
        return;
      }
      const TLumbraIndexKeys::TEntry& e = FIndexKeys.Entry(at);
      if (e.Position >= 0 && e.Position < cache.RecordsCount() && cache.Records(e.Position) == e.Record) {
        FRangeStart = FRangeStop = e.Position;
        if (AcceptRecord(e.Record)) FResultRecordsList.Add(e.Position);
        return;
      }
    }
    upper = sorted.begin() + static_cast<std::ptrdiff_t>(stop);
  } else {
    // Galloping: for a run of 5 from the start, steps of 1, 2 and 4 check entries 0, 1, 3 and 7;
    // entry 7 is past the run, and the binary search in entries 4 to 6 finds the end at 5.
    It lo = lower;
    std::size_t step = 1;
    // The loop ends at the first greater entry or at the end of the index.
    while (upper != end && notGreater(*upper)) {
      lo = upper + 1;
      upper = static_cast<std::size_t>(end - upper) > step ? upper + static_cast<std::ptrdiff_t>(step) : end;
      step *= 2;
    }
    // Searches only the last stretch the galloping left open.
    upper = std::partition_point(lo, upper, notGreater);
  }
  // Nulls sort first, so the lesser tests start after them.
  const auto Nulls = [&] {
    return std::partition_point(sorted.begin(), lower, [&](std::uint8_t* r) {
      return TLumbraRecordset::IsFieldNull(cache.FieldValuePtr(r, slot));
    });
  };
  It from = sorted.begin(), to = sorted.begin();
  // Greater begins after the equal run, lesser stops before it; not-equal takes the whole index
  // and leaves the choice to the tests.
  switch (exp.ComparisonOperator()) {
    case CmpEqual:
      from = lower;
      to = upper;
      break;
    case CmpGreater:
      from = upper;
      to = sorted.end();
      break;
    case CmpGreateOrEqual:
      from = lower;
      to = sorted.end();
      break;
    case CmpLesserOrEqual:
      // Nulls are lesser for the search but fail every comparison, so they are left out of the
      // run.
      from = Nulls();
      to = upper;
      break;
    case CmpLesser:
      from = Nulls();
      to = lower;
      break;
    // Any other operator keeps the whole index, and every record is tested below.
    default:
      from = sorted.begin();
      to = sorted.end();
      break;
  }
  // An empty run means no record can be accepted.
  if (from >= to) {
    FRangeStart = FRangeStop = -1;
    return;
  }
  const int count = cache.RecordsCount();
  const auto first = static_cast<std::size_t>(from - sorted.begin());
  const auto hits = static_cast<std::size_t>(to - from);
  // Every record tested, in visible order.
  const auto scanAll = [&] {
    FRangeStart = 0;
    FRangeStop = count - 1;
    for (int pos = 0; pos < count; ++pos) {
      if (!AcceptRecord(cache.Records(pos))) continue;
      FResultRecordsList.Add(pos);
      if (FResultRecordsList.Count() >= FResultRecordsMaxCount) break;
    }
  };
  // With 1000 visible records a run of 100 is ordered (below one eighth), one of 200 makes every
  // record tested instead.
  if (hits > 64 && hits > static_cast<std::size_t>(count) / 8) {
    // A wide run: testing every record costs less than ordering the run.
    scanAll();
    return;
  }
  // The visible position of each record of the run, through the map of
  // index entries to positions; an entry that no longer names its record
  // makes the map again.
  std::vector<int>& positions = FRunPositions;
  positions.reserve(hits);
  bool valid = false;
  // The first pass uses the stored positions; when an entry no longer names its record, the map is
  // rebuilt once and the run read again.
  for (int attempt = 0; attempt < 2 && !valid; ++attempt) {
    if (attempt > 0) {
      MapIndexPositions(sorted);
      // The integer copy takes the new positions too, so later searches read fresh ones.
      if (int32Keys && FIndexKeys.Count() == FIndexPositions.size()) FIndexKeys.SetPositions(FIndexPositions.data());
    }
    positions.clear();
    if (int32Keys) {
      // The entries of the integer copy hold the record and its position.
      valid = FIndexKeys.Count() == sorted.size();
      for (std::size_t j = first; valid && j < first + hits; ++j) {
        const TLumbraIndexKeys::TEntry& e = FIndexKeys.Entry(j);
        valid = e.Position >= 0 && e.Position < count && cache.Records(e.Position) == e.Record;
        positions.push_back(e.Position);
      }
      continue;
    }
    valid = FIndexPositions.size() == sorted.size();
    for (std::size_t j = first; valid && j < first + hits; ++j) {
      const int pos = FIndexPositions[j];
      valid = pos >= 0 && pos < count && cache.Records(pos) == sorted[j];
      positions.push_back(pos);
    }
  }
  if (!valid) {
    // The index names a record the visible list no longer holds: every
    // record is tested instead.
    scanAll();
    return;
  }
  // Sorting puts the run's records in visible order, so the results match a full scan's.
  if (positions.size() > 1) std::sort(positions.begin(), positions.end());
  FRangeStart = positions.front();
  FRangeStop = positions.back();
  for (const int pos : positions) {
    if (!AcceptRecord(cache.Records(pos))) continue;
    FResultRecordsList.Add(pos);
    if (FResultRecordsList.Count() >= FResultRecordsMaxCount) break;
  }
}

// Maps each index entry to its visible position by sorting the visible records by address and
// searching each entry; entries no longer visible get -1.
void TLumbraFieldFilters::MapIndexPositions(const std::vector<std::uint8_t*>& Sorted) {
  TLumbraRecordset& cache = FDataset->Recordset();
  const int count = cache.RecordsCount();
  // Pairs of record address and position; two records never share an address, so the sort places
  // each once.
  std::vector<std::pair<const std::uint8_t*, int>> visible(static_cast<std::size_t>(count));
  for (int pos = 0; pos < count; ++pos) visible[static_cast<std::size_t>(pos)] = {cache.Records(pos), pos};
  // Sorting by address allows a binary search for each index entry.
  std::sort(visible.begin(), visible.end());
  FIndexPositions.assign(Sorted.size(), -1);
  for (std::size_t j = 0; j < Sorted.size(); ++j) {
    const auto it =
        std::lower_bound(visible.begin(), visible.end(), std::pair<const std::uint8_t*, int>(Sorted[j], -1));
    // Only an exact address match is taken; anything else leaves -1.
    if (it != visible.end() && it->first == Sorted[j]) FIndexPositions[j] = it->second;
  }
}

// Sets the current result and its visible position; an index outside the list leaves grError and
// returns false.
bool TLumbraFieldFilters::Move(int Index) {
  FResultRecordsListCurrentIndex = Index;
  FMoveState = platform::grError;
  const int count = FResultRecordsList.Count();
  if (Index >= 0 && Index < count) {
    FResultRecordsListCurrentRecordIndex = FResultRecordsList.Items(Index);
    // The first result reports grBOF and the last grEOF; a single result reports grBOF.
    FMoveState = Index == 0 ? platform::grBOF : Index == count - 1 ? platform::grEOF : platform::grOK;
  }
  return FMoveState != platform::grError;
}

bool TLumbraFieldFilters::First() { return Move(0); }
// From the last result Next goes past the end and fails; after ResetResults, at -1, Next moves to
// the first result.
bool TLumbraFieldFilters::Next() {
  int index = FResultRecordsListCurrentIndex;
  // The index is not moved past Count, so repeated Next calls keep failing at the same spot.
  if (index < FResultRecordsList.Count()) ++index;
  return Move(index);
}
// Prior stops at 0 and returns true there with grBOF.
bool TLumbraFieldFilters::Prior() {
  int index = FResultRecordsListCurrentIndex;
  if (index > 0) --index;
  return Move(index);
}
// An empty list gives -1, which fails.
bool TLumbraFieldFilters::Last() { return Move(FResultRecordsList.Count() - 1); }

}  // namespace lumbra
