// TLumbraDatabaseDataTypeOptions: how a database types and stores values —
// the date, time, date-time and Boolean formats and storage kinds, the Unicode
// handling of text fields, the translation rules and per-field overrides —
// and the conversions between record values and stored values that the
// row readers, the row binders and the filters use.
#pragma once

#include <cstdint>
#include <string>

#include "LumbraDbo/schema/LumbraFieldTypeRules.h"
#include "LumbraDbo/schema/LumbraSchemaHost.h"
#include "platform/FieldType.h"
#include "platform/Set.h"
#include "platform/StringList.h"

namespace lumbra {

namespace platform {
class TFiler;
}

class TLumbraDatabase;
class TLumbraTableDefs;

enum TLumbraBooleanStorage : std::uint8_t { asInteger, asText };
enum TLumbraDateTimeStorage : std::uint8_t { dtsDateTime, dtsJulian, dtsText, dtsUnix, dtsMac };
enum TLumbraUnicodeEncoding : std::uint8_t { ueAuto, ueUTF8, ueUTF16, ueRawText };
enum TLumbraDataTypeStorageLoadOption : std::uint8_t {
  loDefaultProperties,
  loCustomProperties,
  loTranslationRules,
  loCustomFieldDefs
};
enum TLumbraDataTypeStorageSaveOption : std::uint8_t { soCustomProperties, soTranslationRules, soCustomFieldDefs };
using TLumbraDataTypeStorageLoadOptions = platform::Set<TLumbraDataTypeStorageLoadOption>;
using TLumbraDataTypeStorageSaveOptions = platform::Set<TLumbraDataTypeStorageSaveOption>;

enum TLumbraDataTypeDetectionMode : std::uint8_t { dmTypeName, dmDbSpecific, dmCustom, dmForceStr };

// Where one part of a date or time stands in a format text: Position counts
// from 1 (0 when the letter does not occur), Length is the run of that letter.
struct FormatPattern {
  std::uint16_t Position = 0;
  std::uint16_t Length = 0;
};

// Record forms of dates and times:
//  - day number: 0001-01-01 is day 1 (1899-12-30 is day 693594);
//  - milliseconds of the day: 0 .. 86399999;
//  - timestamp milliseconds: day number * 86400000 + milliseconds of the day.
class TLumbraDatabaseDataTypeOptions {
 public:
  // Database may be null for a free-standing options object (tests, tools):
  // then every setter is allowed and the system encoding is UTF-16.
  explicit TLumbraDatabaseDataTypeOptions(TLumbraSchemaHost* Host);
  ~TLumbraDatabaseDataTypeOptions();
  TLumbraDatabaseDataTypeOptions(const TLumbraDatabaseDataTypeOptions&) = delete;
  TLumbraDatabaseDataTypeOptions& operator=(const TLumbraDatabaseDataTypeOptions&) = delete;

  // The owning database, through its host (null without one).
  TLumbraDatabase* Database() const { return FHost ? FHost->SchemaDatabase() : nullptr; }
  TLumbraSchemaHost* Host() const { return FHost; }

  // Resets the options to the defaults of the database's type (dbtUnknown
  // without a database); sets the database options' QuoteStyle as well. Run
  // by a full schema refresh when LoadOptions holds loDefaultProperties.
  void SetDefaultPropertiesValues();

  // Guarded setters: each asks the database first (CheckInactive: refused,
  // with 65185 raised, while it is connected and not doing its own work);
  // refused, nothing changes.
  void SetFBooleanFormat(const std::string& Value);
  void SetFDateFormat(const std::string& Value);
  void SetFTimeFormat(const std::string& Value);
  void SetFDateTimeFormat(const std::string& Value);
  void SetFUnicodeEncoding(TLumbraUnicodeEncoding Value);

  const std::string& BooleanFormat() const { return FBooleanFormat; }
  const std::string& DateFormat() const { return FDateFormat; }
  const std::string& TimeFormat() const { return FTimeFormat; }
  const std::string& DateTimeFormat() const { return FDateTimeFormat; }
  TLumbraUnicodeEncoding UnicodeEncoding() const { return FUnicodeEncoding; }
  const platform::StringList& BooleanTrueValues() const { return FBooleanTrueValues; }
  const platform::StringList& BooleanFalseValues() const { return FBooleanFalseValues; }

  TLumbraBooleanStorage BooleanStorage() const { return FBooleanStorage; }
  void SetBooleanStorage(TLumbraBooleanStorage Value) { FBooleanStorage = Value; }
  TLumbraBooleanStorage DateStorage() const { return FDateStorage; }
  void SetDateStorage(TLumbraBooleanStorage Value) { FDateStorage = Value; }
  TLumbraBooleanStorage TimeStorage() const { return FTimeStorage; }
  void SetTimeStorage(TLumbraBooleanStorage Value) { FTimeStorage = Value; }
  TLumbraDateTimeStorage DateTimeStorage() const { return FDateTimeStorage; }
  void SetDateTimeStorage(TLumbraDateTimeStorage Value) { FDateTimeStorage = Value; }
  char16_t DecimalSeparator() const { return FDecimalSeparator; }
  void SetDecimalSeparator(char16_t Value) { FDecimalSeparator = Value; }
  TFieldType DefaultFieldType() const { return FDefaultFieldType; }
  void SetDefaultFieldType(TFieldType Value) { FDefaultFieldType = Value; }
  TLumbraDataTypeDetectionMode DetectionMode() const { return FDetectionMode; }
  void SetDetectionMode(TLumbraDataTypeDetectionMode Value) { FDetectionMode = Value; }
  TLumbraDataTypeStorageLoadOptions LoadOptions() const { return FLoadOptions; }
  void SetLoadOptions(TLumbraDataTypeStorageLoadOptions Value) { FLoadOptions = Value; }
  TLumbraDataTypeStorageSaveOptions SaveOptions() const { return FSaveOptions; }
  void SetSaveOptions(TLumbraDataTypeStorageSaveOptions Value) { FSaveOptions = Value; }
  const std::string& StorageVersion() const { return FStorageVersion; }
  void SetStorageVersion(const std::string& Value) { FStorageVersion = Value; }

  // ---- The settings table "Lumbra__DbSettings" inside the database ----
  // (Defined with the database, which they read and write through.)
  // Reads the table's row into the options: nothing while the database is
  // disconnected or has no such table; the empty set means LoadOptions. A
  // damaged row or another storage version asks (65188, Yes and No) whether
  // to drop the table; what was read before the damage stays applied and
  // nothing is raised. Run by every table refresh, after the rules were reset
  // to the presets.
  void LoadFromDatabase(TLumbraDataTypeStorageLoadOptions _LoadOptions = {});
  // Writes the options into the table's row, creating the table when it is
  // missing; the empty set means SaveOptions. The database is opened for the
  // time of the write when it was not, and its ReadOnly is cleared meanwhile.
  // Failures are raised. Run by every close of a connected database.
  void SaveToDatabase(TLumbraDataTypeStorageSaveOptions _SaveOptions = {});

  // ---- Translation rules and custom field definitions ----
  // The preset rules of the database's type, refilled whenever the type is
  // set (LoadPresetFieldTypes).
  TLumbraFieldTypesDefaultTranslationRules& DefaultTranslationRules() { return FFieldTypesDefaultTranslationRules; }
  const TLumbraFieldTypesDefaultTranslationRules& DefaultTranslationRules() const {
    return FFieldTypesDefaultTranslationRules;
  }
  // The active rules (property TranslationRules): reset to the presets at
  // every table refresh.
  TLumbraFieldTypesTranslationRules& TranslationRules() { return FFieldTypesTranslationRules; }
  const TLumbraFieldTypesTranslationRules& TranslationRules() const { return FFieldTypesTranslationRules; }
  TLumbraCustomFieldDefs& CustomFieldDefs() { return FCustomFieldDefs; }
  const TLumbraCustomFieldDefs& CustomFieldDefs() const { return FCustomFieldDefs; }
  // Gives each field named by a custom field definition (TableDefs'
  // FindFieldDef of its table and field name, in list order) its type,
  // directly, its size (as 16 bits, 50 for 0) and its precision. Definitions
  // that name no field are skipped. The first form works on the database's
  // table definitions (nothing without them).
  void ApplyCustomFieldDefs();
  void ApplyCustomFieldDefs(TLumbraTableDefs& TableDefs);
  // The two lists stored with the database component besides its properties:
  // "pTranslationsRules" (the active rules: name, mapping mode as an integer,
  // stored type name) and "pCustomFieldDefs" (table, field, stored type name,
  // size, precision). Both are always written; reading replaces the list.
  // The database calls this from its own DefineProperties.
  void DefineProperties(platform::TFiler& Filer);

  // The patterns computed by the format setters.
  const FormatPattern& DatePattern(int Part) const { return FDateFormatPattern[Part]; }          // 0 y, 1 m, 2 d
  const FormatPattern& TimePattern(int Part) const { return FTimeFormatPattern[Part]; }          // 0 h, 1 m, 2 s, 3 z
  const FormatPattern& DateTimePattern(int Part) const { return FDateTimeFormatPattern[Part]; }  // Y M D h m s z

  // ---- Conversions ----
  static std::int32_t BooleanToInteger(bool Value) { return Value ? 1 : 0; }
  // EListError when the list of that value is empty (no BooleanFormat set).
  std::string BooleanToText(bool Value) const;
  bool TextToBoolean(const std::string& Text) const;
  std::string DateToText(std::int32_t DayNumber) const;
  std::int32_t TextToDate(const std::string& Text) const;  // 0 when no valid date
  std::string TimeToText(std::int32_t Milliseconds) const;
  std::int32_t TextToTime(const std::string& Text) const;  // 0 when no valid time
  std::string DateTimeToText(double TimestampMilliseconds) const;
  double TextToDateTime(const std::string& Text) const;  // 0 when the date part is no valid date
  static double DateTimeToJulian(double Value) { return Value + 2415018.5; }
  static double JulianToDateTime(double Value) { return Value - 2415018.5; }
  static std::int64_t DateTimeToUnix(double Value);
  static double UnixToDateTime(std::int64_t Seconds) { return static_cast<double>(Seconds) / 86400.0 + 25569.0; }
  static std::int64_t DateTimeToMac(double Value);
  static double MacToDateTime(std::int64_t Seconds) { return static_cast<double>(Seconds) / 86400.0 + 1462.0; }
  // Texts are UTF-8 already; kept as the one place where stored texts pass.
  static const std::string& TextToUTF8(const std::string& Text) { return Text; }

  // Day-based date-time formatted with DateTimeFormat / DateFormat / TimeFormat.
  std::string DateTimeToStr(double Value) const;
  std::string DateToStr(double Value) const;
  std::string TimeToStr(double Value) const;

 private:
  bool MayChange(const char* MethodName, const char* PropertyName) const;
  // The question of a damaged settings table (65188); Yes drops the table.
  void AskToDropDamagedTable();

  FormatPattern FDateFormatPattern[3];
  FormatPattern FTimeFormatPattern[4];
  FormatPattern FDateTimeFormatPattern[7];
  platform::StringList FBooleanTrueValues;
  platform::StringList FBooleanFalseValues;
  std::string FBooleanFormat;
  TLumbraBooleanStorage FBooleanStorage = asInteger;
  TLumbraCustomFieldDefs FCustomFieldDefs;  // owned
  TLumbraSchemaHost* FHost;                 // the owning database, not owned
  std::string FDateFormat;
  TLumbraBooleanStorage FDateStorage = asInteger;
  std::string FDateTimeFormat;
  TLumbraDateTimeStorage FDateTimeStorage = dtsDateTime;
  char16_t FDecimalSeparator = u'.';
  TFieldType FDefaultFieldType = ftUnknown;
  TLumbraDataTypeDetectionMode FDetectionMode = dmTypeName;
  TLumbraFieldTypesDefaultTranslationRules FFieldTypesDefaultTranslationRules{this};  // owned
  TLumbraFieldTypesTranslationRules FFieldTypesTranslationRules{this};                // owned
  TLumbraDataTypeStorageLoadOptions FLoadOptions;
  TLumbraDataTypeStorageSaveOptions FSaveOptions;
  TLumbraUnicodeEncoding FUnicodeEncoding = ueAuto;
  std::string FTimeFormat;
  TLumbraBooleanStorage FTimeStorage = asInteger;
  std::string FStorageVersion;
  bool FSavingToDatabase = false;     // a close run by the save's own reconnect does not save again
  bool FLoadingFromDatabase = false;  // the guarded setters apply what the settings table holds
};

// Day numbers (0001-01-01 is day 1) <-> the day-based date-time.
inline double DayNumberToDateTime(std::int32_t DayNumber) { return static_cast<double>(DayNumber) - 693594.0; }

}  // namespace lumbra
