// LumbraDataTypeOptions.cpp — how a database stores dates, times, booleans
// and text, the date and time text formats, and the choice of type rules
// (see LumbraDataTypeOptions.h).
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"

#include <clocale>
#include <cmath>
#include <cstdint>

#include "LumbraDbo/schema/LumbraSchemaHost.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"
#include "platform/Ascii.h"
#include "platform/Component.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"

namespace lumbra {

namespace {

using platform::MSecsPerDay;

using platform::AsciiLower;
using platform::AsciiUpper;
using platform::LowerAscii;
using platform::UpperAscii;

// The first run of Letter in Text.
FormatPattern FindPattern(const std::string& Text, char Letter) {
  // Position is stored 1-based so that 0 can mean the letter is absent, and the run ends at the
  // first different character: "DD.MM.YYYY" searched for 'y' gives Position 7, Length 4.
  FormatPattern p;
  const auto pos = Text.find(Letter);
  if (pos == std::string::npos) return p;
  std::size_t end = pos;
  while (end < Text.size() && Text[end] == Letter) ++end;
  p.Position = static_cast<std::uint16_t>(pos + 1);
  p.Length = static_cast<std::uint16_t>(end - pos);
  return p;
}

// Writes Value into Out at the pattern: the number with leading zeros to
// Width (or to the run's length when the run is longer), of which the last
// Length characters replace Out's characters from Position on.
void WritePart(std::string& Out, const FormatPattern& P, std::int64_t Value, int Width) {
  // A part whose letter the format lacks writes nothing, and a negative value is written as 0.
  if (P.Position == 0) return;
  if (Value < 0) Value = 0;
  std::string digits = std::to_string(Value);
  // The run's length can widen the padding but never narrow it: 5 with Width 2 in a run "zzz" pads
  // to 3 and gives "005".
  const std::size_t width = std::max<std::size_t>(static_cast<std::size_t>(Width), P.Length);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  // Only the last Length digits are kept, so year 2024 with Width 4 in a run "YY" writes "24", and
  // 7 in a run "MM" writes "07".
  const std::string piece = digits.substr(digits.size() - P.Length);
  const std::size_t at = P.Position - 1u;
  // Writing stops at the end of Out, so a run that reaches past the text is cut short there.
  for (std::size_t k = 0; k < piece.size() && at + k < Out.size(); ++k) Out[at + k] = piece[k];
}

// Reads the decimal integer standing at the pattern in Text: an optional sign
// and digits filling the whole run. Missing or malformed text gives Default.
int ReadPart(const std::string& Text, const FormatPattern& P, int Default) {
  // A run starting past the end of Text gives Default; substr clips a run that is longer than what
  // is left, so "2024-0" with the month at Position 6 and Length 2 reads "0".
  if (P.Position == 0 || P.Position > Text.size()) return Default;
  const std::string s = Text.substr(P.Position - 1u, P.Length);
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // An empty piece or a lone sign gives Default.
  if (i >= s.size()) return Default;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return Default;
    v = v * 10 + (s[i] - '0');
    // Stopping once the value passes 1000000000 keeps it within int before the cast; a longer
    // number gives Default rather than a wrapped value.
    if (v > 1000000000) return Default;
  }
  return static_cast<int>(negative ? -v : v);
}

// Day number of a valid date, 0 otherwise.
std::int32_t DayNumberOf(int Year, int Month, int Day) {
  // An invalid date, including any part read as 0, gives 0; a valid one is shifted by DateDelta
  // into the day numbers described in the header.
  platform::TDateTime d;
  if (!platform::TryEncodeDate(Year, Month, Day, d)) return 0;
  return static_cast<std::int32_t>(d) + platform::DateDelta;
}

// The inverse of DayNumberOf: the day number is shifted back by DateDelta and decoded.
void SplitDayNumber(std::int32_t DayNumber, int& Year, int& Month, int& Day) {
  platform::DecodeDate(static_cast<double>(DayNumber - platform::DateDelta), Year, Month, Day);
}

// Any part out of range gives -1, which the callers turn into 0; 12:30:15.250 gives
// ((12*60+30)*60+15)*1000+250 = 45015250.
std::int32_t TimeOf(int Hour, int Minute, int Second, int MSec) {
  if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 || MSec < 0 || MSec > 999)
    return -1;
  return ((Hour * 60 + Minute) * 60 + Second) * 1000 + MSec;
}

// Takes the first byte of the C locale's decimal point when it is ASCII; a missing, empty or
// multi-byte separator falls back to '.'.
char16_t LocaleDecimalSeparator() {
  const std::lconv* lc = std::localeconv();
  if (lc && lc->decimal_point && lc->decimal_point[0] && static_cast<unsigned char>(lc->decimal_point[0]) < 0x80)
    return static_cast<char16_t>(lc->decimal_point[0]);
  return u'.';
}

}  // namespace

// The formats and the encoding go through the guarded setters like any later call, so with a host
// they take effect only when MayChange allows them.
TLumbraDatabaseDataTypeOptions::TLumbraDatabaseDataTypeOptions(TLumbraSchemaHost* Host) : FHost(Host) {
  SetFUnicodeEncoding(ueAuto);
  FDecimalSeparator = LocaleDecimalSeparator();
  SetFDateFormat("YYYY-MM-DD");
  SetFTimeFormat("hh:mm:ss");
  SetFDateTimeFormat("YYYY-MM-DD hh:mm:ss.zzz");
  FLoadOptions = {loDefaultProperties, loCustomProperties, loTranslationRules, loCustomFieldDefs};
  FSaveOptions = {soCustomProperties, soTranslationRules, soCustomFieldDefs};
}

TLumbraDatabaseDataTypeOptions::~TLumbraDatabaseDataTypeOptions() = default;

// A change is allowed without a host, while the settings table is being applied, or when the
// host's check lets it through.
bool TLumbraDatabaseDataTypeOptions::MayChange(const char* MethodName, const char* PropertyName) const {
  // What the database's own settings table holds is applied whenever it is read.
  return !FHost || FLoadingFromDatabase || FHost->SchemaCheckInactive(MethodName, PropertyName);
}

// The generic defaults are set first and the switch below overrides only what differs for the
// database's type; the format setters are guarded and may be refused, while the other fields are
// assigned directly.
void TLumbraDatabaseDataTypeOptions::SetDefaultPropertiesValues() {
  FDetectionMode = dmTypeName;
  FDateStorage = asInteger;
  FDateTimeStorage = dtsText;
  FTimeStorage = asInteger;
  FBooleanStorage = asInteger;
  FDecimalSeparator = u'.';
  FDefaultFieldType = ftUnknown;
  SetFDateFormat("YYYY-MM-DD");
  SetFTimeFormat("hh:mm:ss");
  SetFDateTimeFormat("YYYY-MM-DD hh:mm:ss");
  // Split at the dash: "True,Yes,On,1" becomes the true list and "False,No,Off,0" the false list.
  SetFBooleanFormat("True,Yes,On,1,-False,No,Off,0");
  if (FHost) FHost->SchemaSetQuoteStyle(qsDoubleQuote);

  // Without a host the type reads as dbtUnknown, so only the generic defaults apply.
  switch (FHost ? FHost->SchemaDatabaseType() : dbtUnknown) {
    case dbtLumbra:
      FDateTimeStorage = dtsDateTime;
      SetFDateTimeFormat("YYYY-MM-DD hh:mm:ss.zzz");
      SetFBooleanFormat("1-0");
      break;
    case dbtKexi:
      FDetectionMode = dmDbSpecific;
      SetFDateTimeFormat("YYYY-MM-DDThh:mm:ss");
      FDateStorage = asText;
      FTimeStorage = asText;
      SetFBooleanFormat("1-0");
      break;
    case dbtSqliteAdmin:
      FDateStorage = asText;
      FTimeStorage = asText;
      if (FHost) FHost->SchemaSetQuoteStyle(qsBracket);
      SetFBooleanFormat("1-0");
      break;
    case dbtSqlite4Fpc:
      FDefaultFieldType = ftString;
      break;
    case dbtSqliteExpert:
      if (FHost) FHost->SchemaSetQuoteStyle(qsBracket);
      FDateStorage = asText;
      FTimeStorage = asText;
      SetFBooleanFormat("1-0");
      break;
    default:
      break;
  }
}

// The text is split at its first dash into the true and false lists. Without a dash the whole text
// is the false list and the true list is "1". An empty half falls back to "1" or "0", so "Yes-"
// gives true "Yes" and false "0".
void TLumbraDatabaseDataTypeOptions::SetFBooleanFormat(const std::string& Value) {
  if (!MayChange("TLumbraDatabaseDataTypeOptions.SetFBooleanFormat", "BooleanFormat")) return;
  const auto dash = Value.find('-');
  std::string trueText, falseText;
  if (dash == std::string::npos) {
    falseText = Value;
  } else {
    trueText = Value.substr(0, dash);
    falseText = Value.substr(dash + 1);
  }
  if (trueText.empty()) trueText = "1";
  if (falseText.empty()) falseText = "0";
  // Each half is a comma-separated list, e.g. "True,Yes" gives two true entries.
  FBooleanTrueValues.SetCommaText(trueText);
  FBooleanFalseValues.SetCommaText(falseText);
  FBooleanFormat = Value;
}

void TLumbraDatabaseDataTypeOptions::SetFDateFormat(const std::string& Value) {
  if (!MayChange("TLumbraDatabaseDataTypeOptions.SetFDateFormat", "DateFormat")) return;
  // Lowercasing makes the date letters case-insensitive, so "DD.MM.YYYY" and "dd.mm.yyyy" give the
  // same patterns.
  const std::string s = LowerAscii(Value);
  FDateFormatPattern[0] = FindPattern(s, 'y');
  FDateFormatPattern[1] = FindPattern(s, 'm');
  FDateFormatPattern[2] = FindPattern(s, 'd');
  FDateFormat = Value;
}

void TLumbraDatabaseDataTypeOptions::SetFTimeFormat(const std::string& Value) {
  if (!MayChange("TLumbraDatabaseDataTypeOptions.SetFTimeFormat", "TimeFormat")) return;
  // Lowercased as well, so 'M' and 'm' both mean minutes in a time format.
  const std::string s = LowerAscii(Value);
  FTimeFormatPattern[0] = FindPattern(s, 'h');
  FTimeFormatPattern[1] = FindPattern(s, 'm');
  FTimeFormatPattern[2] = FindPattern(s, 's');
  FTimeFormatPattern[3] = FindPattern(s, 'z');
  FTimeFormat = Value;
}

void TLumbraDatabaseDataTypeOptions::SetFDateTimeFormat(const std::string& Value) {
  if (!MayChange("TLumbraDatabaseDataTypeOptions.SetFDateTimeFormat", "DateTimeFormat")) return;
  // Unlike the date and time formats, this search is case-sensitive: uppercase Y, M and D are the
  // date and lowercase h, m, s and z the time. "YYYY-MM-DD hh:mm:ss.zzz" gives the month at 6 and
  // the minutes at 15.
  static const char kLetters[7] = {'Y', 'M', 'D', 'h', 'm', 's', 'z'};
  for (int i = 0; i < 7; ++i) FDateTimeFormatPattern[i] = FindPattern(Value, kLetters[i]);
  FDateTimeFormat = Value;
}

void TLumbraDatabaseDataTypeOptions::SetFUnicodeEncoding(TLumbraUnicodeEncoding Value) {
  if (!MayChange("TLumbraDatabaseDataTypeOptions.SetFUnicodeEncoding", "UnicodeEncoding")) return;
  // "Automatic" follows the database's system encoding (always UTF-16).
  if (Value == ueAuto) Value = (FHost && !FHost->SchemaSystemEncodingUtf16()) ? ueUTF8 : ueUTF16;
  FUnicodeEncoding = Value;
}

std::string TLumbraDatabaseDataTypeOptions::BooleanToText(bool Value) const {
  // Writes the first entry of each list, e.g. "True" or "False" for the generic default format.
  return Value ? FBooleanTrueValues[0] : FBooleanFalseValues[0];
}

bool TLumbraDatabaseDataTypeOptions::TextToBoolean(const std::string& Text) const {
  // The comparison ignores letter case and looks for any true entry inside the text, not equal to
  // it: "Yesterday" contains "YES" and "10" contains "1", so both read true. The false list is
  // never consulted; anything else is false.
  const std::string upper = UpperAscii(Text);
  for (const std::string& t : FBooleanTrueValues.Items()) {
    if (!t.empty() && upper.find(UpperAscii(t)) != std::string::npos) return true;
  }
  return false;
}

std::string TLumbraDatabaseDataTypeOptions::DateToText(std::int32_t DayNumber) const {
  int y, m, d;
  SplitDayNumber(DayNumber, y, m, d);
  // Format characters outside the three runs are copied unchanged, so "DD.MM.YYYY" keeps its dots.
  std::string out = FDateFormat;
  WritePart(out, FDateFormatPattern[0], y, 4);
  WritePart(out, FDateFormatPattern[1], m, 2);
  WritePart(out, FDateFormatPattern[2], d, 2);
  return out;
}

std::int32_t TLumbraDatabaseDataTypeOptions::TextToDate(const std::string& Text) const {
  // A missing or malformed part reads as 0, which DayNumberOf rejects, so the result is 0.
  return DayNumberOf(ReadPart(Text, FDateFormatPattern[0], 0), ReadPart(Text, FDateFormatPattern[1], 0),
                     ReadPart(Text, FDateFormatPattern[2], 0));
}

std::string TLumbraDatabaseDataTypeOptions::TimeToText(std::int32_t Milliseconds) const {
  std::string out = FTimeFormat;
  // 45015250 gives 12, 30, 15 and 250.
  WritePart(out, FTimeFormatPattern[0], Milliseconds / 3600000, 2);
  WritePart(out, FTimeFormatPattern[1], Milliseconds / 60000 % 60, 2);
  WritePart(out, FTimeFormatPattern[2], Milliseconds / 1000 % 60, 2);
  WritePart(out, FTimeFormatPattern[3], Milliseconds % 1000, 3);
  return out;
}

std::int32_t TLumbraDatabaseDataTypeOptions::TextToTime(const std::string& Text) const {
  // A part whose letter the format lacks reads as 0; a part that is no number, as 99.
  auto read = [&](const FormatPattern& p, int bad) { return p.Position == 0 ? 0 : ReadPart(Text, p, bad); };
  // A part read as 99 is out of range for TimeOf, so one malformed hour, minute or second makes
  // the whole result 0, while malformed milliseconds only read as 0.
  const std::int32_t t = TimeOf(read(FTimeFormatPattern[0], 99), read(FTimeFormatPattern[1], 99),
                                read(FTimeFormatPattern[2], 99), read(FTimeFormatPattern[3], 0));
  return t < 0 ? 0 : t;
}

std::string TLumbraDatabaseDataTypeOptions::DateTimeToText(double TimestampMilliseconds) const {
  // The timestamp is truncated to whole milliseconds and then split into its day number and its
  // milliseconds of the day.
  const auto total = static_cast<std::int64_t>(TimestampMilliseconds);
  const auto day = static_cast<std::int32_t>(total / MSecsPerDay);
  const auto ms = static_cast<std::int32_t>(total % MSecsPerDay);
  int y, m, d;
  SplitDayNumber(day, y, m, d);
  std::string out = FDateTimeFormat;
  WritePart(out, FDateTimeFormatPattern[0], y, 4);
  WritePart(out, FDateTimeFormatPattern[1], m, 2);
  WritePart(out, FDateTimeFormatPattern[2], d, 2);
  WritePart(out, FDateTimeFormatPattern[3], ms / 3600000, 2);
  WritePart(out, FDateTimeFormatPattern[4], ms / 60000 % 60, 2);
  WritePart(out, FDateTimeFormatPattern[5], ms / 1000 % 60, 2);
  WritePart(out, FDateTimeFormatPattern[6], ms % 1000, 3);
  return out;
}

double TLumbraDatabaseDataTypeOptions::TextToDateTime(const std::string& Text) const {
  const std::int32_t day =
      DayNumberOf(ReadPart(Text, FDateTimeFormatPattern[0], 0), ReadPart(Text, FDateTimeFormatPattern[1], 0),
                  ReadPart(Text, FDateTimeFormatPattern[2], 0));
  // When the date part is invalid the time part is not read at all.
  if (day == 0) return 0;
  auto read = [&](const FormatPattern& p, int bad) { return p.Position == 0 ? 0 : ReadPart(Text, p, bad); };
  std::int32_t ms = TimeOf(read(FDateTimeFormatPattern[3], 99), read(FDateTimeFormatPattern[4], 99),
                           read(FDateTimeFormatPattern[5], 99), read(FDateTimeFormatPattern[6], 0));
  // An invalid time part keeps the date at midnight rather than failing the whole value.
  if (ms < 0) ms = 0;
  return static_cast<double>(day) * MSecsPerDay + ms;
}

std::int64_t TLumbraDatabaseDataTypeOptions::DateTimeToUnix(double Value) {
  // Whole seconds past day 25569, truncated toward zero, so a value half a second past it gives 0.
  return static_cast<std::int64_t>(std::trunc((Value - 25569.0) * 86400.0));
}

std::int64_t TLumbraDatabaseDataTypeOptions::DateTimeToMac(double Value) {
  // The same conversion as DateTimeToUnix, counted from day 1462.
  return static_cast<std::int64_t>(std::trunc((Value - 1462.0) * 86400.0));
}

namespace {

// Timestamp milliseconds of a day-based date-time, rounded to the millisecond.
double TimestampOf(double Value) { return std::round((Value + platform::DateDelta) * MSecsPerDay); }

}  // namespace

std::string TLumbraDatabaseDataTypeOptions::DateTimeToStr(double Value) const {
  // The day-based value is shifted by DateDelta, scaled to milliseconds and rounded before the
  // date and time parts are written.
  return DateTimeToText(TimestampOf(Value));
}

std::string TLumbraDatabaseDataTypeOptions::DateToStr(double Value) const {
  // floor takes the fraction toward the earlier day, so -0.5 is formatted as day -1 and not day 0.
  return DateToText(static_cast<std::int32_t>(std::floor(Value)) + platform::DateDelta);
}

std::string TLumbraDatabaseDataTypeOptions::TimeToStr(double Value) const {
  const double frac = Value - std::floor(Value);
  // The fraction lies in [0, 1), but rounding can reach 86400000; the modulo wraps that to 0, so
  // 0.9999999999 formats as midnight.
  return TimeToText(static_cast<std::int32_t>(std::llround(frac * MSecsPerDay) % MSecsPerDay));
}

// ---- Custom field definitions and the stored lists ----

void TLumbraDatabaseDataTypeOptions::ApplyCustomFieldDefs() {
  TLumbraSchemaHost* host = FHost;
  // Nothing happens without a host or without table definitions.
  if (TLumbraTableDefs* tableDefs = host ? host->SchemaTableDefs() : nullptr) ApplyCustomFieldDefs(*tableDefs);
}

void TLumbraDatabaseDataTypeOptions::ApplyCustomFieldDefs(TLumbraTableDefs& TableDefs) {
  // Definitions are applied in list order, so when two name the same field, the later one wins.
  for (int i = 0; i < FCustomFieldDefs.Count(); ++i) {
    const TLumbraCustomFieldDef* def = FCustomFieldDefs.Items(i);
    // A rowid name reaches the first field of a table; a table without fields
    // has none, and the definition is skipped like any other that names no field.
    const TLumbraTableDef* table = TableDefs.FindTable(def->TableName());
    if (!table || table->FieldDefs().Count() == 0) continue;
    TLumbraTableFieldDef* field = table->FieldDefs().FindFieldDef(def->FieldName());
    if (!field) continue;
    // The type is stored directly on the field, with no translation rule involved.
    field->StoreDataType(def->FieldType());
    const auto size = static_cast<std::uint16_t>(def->FieldSize());
    // The size is kept as 16 bits, so 65536 becomes 0 and then 50, the size used for 0.
    field->SetSize(size == 0 ? 50 : size);
    field->SetPrecision(def->FieldPrecision());
  }
}

namespace {

std::int32_t ReadInt32(platform::TReader& Reader) {
  // The stored integer is read as 64 bits and rejected with EReadError naming the property when it
  // does not fit in 32.
  const std::int64_t v = Reader.ReadInteger();
  if (v < INT32_MIN || v > INT32_MAX)
    throw platform::EReadError("Error reading property '" + Reader.PropertyName() + "': integer out of range");
  return static_cast<std::int32_t>(v);
}

}  // namespace

void TLumbraDatabaseDataTypeOptions::DefineProperties(platform::TFiler& Filer) {
  Filer.DefineProperty(
      "pTranslationsRules",
      [this](platform::TReader& R) {
        // The list is cleared before reading, so the stored list replaces it; a read error partway
        // leaves only the entries read before it.
        FFieldTypesTranslationRules.ClearAndFreeItems();
        R.ReadListBegin();
        while (!R.EndOfList()) {
          const std::string name = R.ReadString();
          const std::int32_t mode = ReadInt32(R);
          // The mode is range-checked before the cast, so the enum never holds a value outside
          // mmExact..mmAll.
          if (mode < mmExact || mode > mmAll)
            throw platform::EReadError("Error reading property '" + R.PropertyName() + "': mapping mode out of range");
          // The reader takes the values in the writer's order: name, mode, type name; the two must
          // change together.
          const TFieldType type = TextToFieldType(R.ReadString());
          FFieldTypesTranslationRules.Add(std::make_unique<TLumbraFieldTypeTranslationRule>(
              name, static_cast<TLumbraDataTypeMappingMode>(mode), type));
        }
        R.ReadListEnd();
      },
      [this](platform::TWriter& W) {
        W.WriteListBegin();
        // One triple per rule, in list order, matching the reader above.
        for (int i = 0; i < FFieldTypesTranslationRules.Count(); ++i) {
          const TLumbraFieldTypeTranslationRule* r = FFieldTypesTranslationRules.Items(i);
          W.WriteString(r->DatatypeName());
          W.WriteInteger(r->MappingMode());
          W.WriteString(FieldTypeToText(r->FieldType()));
        }
        W.WriteListEnd();
      },
      true);
  Filer.DefineProperty(
      "pCustomFieldDefs",
      [this](platform::TReader& R) {
        // Cleared first as with the rules; each entry is table, field, type name, size and
        // precision, the order the writer below uses.
        FCustomFieldDefs.ClearAndFreeItems();
        R.ReadListBegin();
        while (!R.EndOfList()) {
          const std::string table = R.ReadString();
          const std::string field = R.ReadString();
          const TFieldType type = TextToFieldType(R.ReadString());
          // Size and precision must fit in 32 bits or the read fails with EReadError.
          const std::int32_t size = ReadInt32(R);
          const std::int32_t precision = ReadInt32(R);
          FCustomFieldDefs.Add(std::make_unique<TLumbraCustomFieldDef>(table, field, type, size, precision));
        }
        R.ReadListEnd();
      },
      [this](platform::TWriter& W) {
        W.WriteListBegin();
        for (int i = 0; i < FCustomFieldDefs.Count(); ++i) {
          const TLumbraCustomFieldDef* d = FCustomFieldDefs.Items(i);
          W.WriteString(d->TableName());
          W.WriteString(d->FieldName());
          W.WriteString(FieldTypeToText(d->FieldType()));
          // Size and precision are written as integers and read back through ReadInt32.
          W.WriteInteger(d->FieldSize());
          W.WriteInteger(d->FieldPrecision());
        }
        W.WriteListEnd();
      },
      true);
}

}  // namespace lumbra
