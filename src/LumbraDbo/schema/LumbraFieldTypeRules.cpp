// LumbraFieldTypeRules.cpp — rule matching, the typing of one field by the
// detection modes, the preset tables and the stored field type names.
#include "LumbraDbo/schema/LumbraFieldTypeRules.h"

#include <array>

#include "LumbraConst.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "LumbraDbo/schema/LumbraSchemaHost.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"
#include "LumbraDbo/schema/LumbraTranslator.h"
#include "platform/Ascii.h"
#include "platform/Locale.h"

namespace lumbra {

namespace {

using platform::UpperAscii;

// ---- the preset tables (every rule mmAll; the first match in table order wins) ----

constexpr TLumbraPresetFieldType kLumbraPresets[] = {
    {"widestring", ftWideString},
    {"string", ftString},
    {"smallint", ftSmallint},
    {"largeint", ftLargeint},
    {"integer", ftInteger},
    {"word", ftWord},
    {"float", ftFloat},
    {"boolean", ftBoolean},
    {"currency", ftCurrency},
    {"bcd", ftBCD},
    {"datetime", ftDateTime},
    {"date", ftDate},
    {"time", ftTime},
    {"varbytes", ftVarBytes},
    {"bytes", ftBytes},
    {"autoinc", ftLargeint},
    {"fmtmemo", ftFmtMemo},
    {"memo", ftMemo},
    {"blob", ftBlob},
    {"graphic", ftGraphic},
    {"typedbinary", ftTypedBinary},
    {"fixedchar", ftFixedChar},
};
// Order matters because every rule is mmAll and matches by substring, so the first containing
// entry wins: "widestring" must precede "string", "datetime" must precede "date" and "time",
// "varbytes" must precede "bytes", and "fmtmemo" must precede "memo". Adding or removing an entry
// also needs this count changed.
static_assert(std::size(kLumbraPresets) == 22);

constexpr TLumbraPresetFieldType kKexiPresets[] = {
    {"integer", ftInteger}, {"shortinteger", ftSmallint}, {"biginteger", ftLargeint},
    {"byte", ftSmallint},   {"currency", ftFloat},        {"float", ftFloat},
    {"boolean", ftBoolean}, {"datetime", ftDateTime},     {"date", ftDate},
    {"time", ftTime},       {"text", ftString},           {"clob", ftMemo},
    {"blob", ftBlob},
};
static_assert(std::size(kKexiPresets) == 13);

constexpr TLumbraPresetFieldType kSqliteAdminPresets[] = {
    {"boolean", ftBoolean}, {"date", ftDate},       {"float", ftFloat},    {"integer", ftInteger},
    {"numeric", ftFloat},   {"real", ftFloat},      {"text", ftMemo},      {"timestamp", ftDateTime},
    {"time", ftTime},       {"nvarchar", ftString}, {"varchar", ftString}, {"blob", ftBlob},
};
// "timestamp" precedes "time" because "TIMESTAMP" contains "TIME" and the earlier entry wins.
static_assert(std::size(kSqliteAdminPresets) == 12);

constexpr TLumbraPresetFieldType kSqliteExpertPresets[] = {
    {"autoinc", ftLargeint}, {"bigint", ftLargeint},
    {"binary", ftBlob},      {"blob", ftBlob},
    {"boolean", ftBoolean},  {"char", ftString},
    {"clob", ftMemo},        {"currency", ftCurrency},
    {"datetext", ftString},  {"datetime", ftDateTime},
    {"date", ftDate},        {"dec", ftFloat},
    {"decimal", ftFloat},    {"Currency precision", ftFloat},
    {"Currency", ftFloat},   {"float", ftFloat},
    {"graphic", ftGraphic},  {"guid", ftMemo},
    {"int64", ftLargeint},   {"int", ftInteger},
    {"integer", ftInteger},  {"largeint", ftLargeint},
    {"memo", ftMemo},        {"nchar", ftString},
    {"money", ftCurrency},   {"ntext", ftString},
    {"number", ftFloat},     {"numeric", ftFloat},
    {"nvarchar2", ftString}, {"nvarchar", ftString},
    {"raw", ftBlob},         {"real", ftFloat},
    {"smallint", ftInteger}, {"smallmoney", ftCurrency},
    {"text", ftString},      {"timestamp", ftDateTime},
    {"time", ftTime},        {"tinyint", ftInteger},
    {"varbinary", ftBlob},   {"varchar2", ftString},
    {"varchar", ftString},
};
static_assert(std::size(kSqliteExpertPresets) == 41);

constexpr TLumbraPresetFieldType kSqlite4FpcPresets[] = {
    {"autoinc", ftLargeint},  {"boolean", ftBoolean}, {"currency", ftCurrency}, {"datetime", ftDateTime},
    {"date", ftDate},         {"float", ftFloat},     {"int", ftInteger},       {"integer", ftInteger},
    {"largeint", ftLargeint}, {"numeric", ftFloat},   {"text", ftMemo},         {"time", ftTime},
    {"varchar", ftString},    {"word", ftWord},
};
static_assert(std::size(kSqlite4FpcPresets) == 14);

}  // namespace

// The returned span views a constexpr array with static storage, so it stays valid for the whole
// program.
std::span<const TLumbraPresetFieldType> PresetFieldTypes(TLumbraDatabaseType DatabaseType) {
  switch (DatabaseType) {
    case dbtKexi:
      return kKexiPresets;
    case dbtSqliteAdmin:
      return kSqliteAdminPresets;
    case dbtSqlite4Fpc:
      return kSqlite4FpcPresets;
    case dbtSqliteExpert:
      return kSqliteExpertPresets;
    default:
      return kLumbraPresets;  // dbtLumbra and dbtUnknown
  }
}

// ---- one rule ----

TLumbraFieldTypeTranslationRule::TLumbraFieldTypeTranslationRule(const std::string& DatatypeName,
                                                                 TLumbraDataTypeMappingMode MappingMode,
                                                                 TFieldType FieldType)
    : FMappingMode(MappingMode), FFieldType(FieldType) {
  // This goes through SetDatatypeName so that FUpperName is filled; with it empty, mmPartialNoCase
  // never matches and mmAll falls back to whole-text comparison only.
  SetDatatypeName(DatatypeName);
}

void TLumbraFieldTypeTranslationRule::SetDatatypeName(const std::string& Value) {
  FDatatypeName = Value;
  // FUpperName must always follow FDatatypeName, so every change of the name has to come through
  // this setter.
  FUpperName = UpperAscii(Value);
}

// For example, rule "varchar" mmAll against "varchar(20)": SameText fails, but "VARCHAR(20)"
// contains "VARCHAR", so it matches. With mmExact, "int" does not match "INT".
bool TLumbraFieldTypeTranslationRule::Matches(const std::string& Native, const std::string& NativeUpper) const {
  // An empty name occurs nowhere in the partial modes.
  const bool containsNoCase = !FUpperName.empty() && NativeUpper.find(FUpperName) != std::string::npos;
  switch (FMappingMode) {
    case mmExact:
      return Native == FDatatypeName;
    case mmExactNoCase:
      return platform::SameText(Native, FDatatypeName);
    case mmPartial:
      // An empty name is excluded because find("") returns 0, which would make the rule match
      // every type.
      return !FDatatypeName.empty() && Native.find(FDatatypeName) != std::string::npos;
    case mmPartialNoCase:
      return containsNoCase;
    case mmAll:
      return platform::SameText(Native, FDatatypeName) || containsNoCase;
  }
  // This is reached only for a mode value outside the enum.
  return false;
}

// ---- rule lists ----

void TLumbraFieldTypesGenericTranslationRules::LoadPresetFieldTypes(TLumbraDatabaseType DatabaseType) {
  // Clearing first makes a reload replace the list rather than append to it.
  ClearAndFreeItems();
  for (const TLumbraPresetFieldType& p : PresetFieldTypes(DatabaseType))
    Add(std::make_unique<TLumbraFieldTypeTranslationRule>(std::string(p.DatatypeName), mmAll, p.FieldType));
}

void TLumbraFieldTypesGenericTranslationRules::LoadPresetFieldTypes() {
  TLumbraSchemaHost* host = FDataTypeOptions ? FDataTypeOptions->Host() : nullptr;
  // Without options or a host, the list is left as it was and is not cleared.
  if (host) LoadPresetFieldTypes(host->SchemaDatabaseType());
}

void TLumbraFieldTypesTranslationRules::Assign(const TLumbraFieldTypesGenericTranslationRules& Source) {
  ClearAndFreeItems();
  for (int i = 0; i < Source.Count(); ++i) {
    const TLumbraFieldTypeTranslationRule* r = Source.Items(i);
    // Each rule is a new object, so the active list and its source own separate items and can be
    // edited independently.
    Add(std::make_unique<TLumbraFieldTypeTranslationRule>(r->DatatypeName(), r->MappingMode(), r->FieldType()));
  }
}

void TLumbraFieldTypesTranslationRules::LoadDefaultTranslationRules() {
  if (FDataTypeOptions) Assign(FDataTypeOptions->DefaultTranslationRules());
}

bool TLumbraFieldTypesTranslationRules::IsCustomized(const TLumbraFieldTypeTranslationRule& Item) const {
  // With no options there are no defaults to compare against, so every rule counts as customized.
  if (!FDataTypeOptions) return true;
  const TLumbraFieldTypesDefaultTranslationRules& defaults = FDataTypeOptions->DefaultTranslationRules();
  for (int i = 0; i < defaults.Count(); ++i) {
    const TLumbraFieldTypeTranslationRule* r = defaults.Items(i);
    if (r->FieldType() == Item.FieldType() && r->MappingMode() == Item.MappingMode() &&
        platform::SameText(r->DatatypeName(), Item.DatatypeName()))
      return false;
  }
  return true;
}

void TLumbraFieldTypesTranslationRules::ApplyRules(TLumbraTableFieldDef& FieldDef) const {
  const std::string& native = FieldDef.NativeDataType();
  // The text is upper-cased once here and shared by every rule's Matches call.
  const std::string upper = UpperAscii(native);
  for (int i = 0; i < Count(); ++i) {
    const TLumbraFieldTypeTranslationRule* rule = Items(i);
    if (rule->Matches(native, upper)) FieldDef.SetDataType(rule->FieldType());
    // The loop stops on the field's type, not on the match: a matching rule whose type is
    // ftUnknown lets later rules try. The caller must reset the type to ftUnknown first, or the
    // loop ends after the first rule.
    if (FieldDef.DataType() != ftUnknown) break;
  }
  // The options' default type applies only when no rule gave a type; without options the field
  // stays ftUnknown.
  if (FieldDef.DataType() == ftUnknown && FDataTypeOptions) FieldDef.SetDataType(FDataTypeOptions->DefaultFieldType());
}

void TLumbraFieldTypesTranslationRules::ApplyUnicodeEncoding(TLumbraTableFieldDef& FieldDef) const {
  if (!FDataTypeOptions) return;
  // UTF-8 turns the wide types into narrow ones and UTF-16 does the reverse. Every other type
  // passes unchanged.
  switch (FDataTypeOptions->UnicodeEncoding()) {
    case ueUTF8:
      if (FieldDef.DataType() == ftWideString)
        FieldDef.SetDataType(ftString);
      else if (FieldDef.DataType() == ftWideMemo)
        FieldDef.SetDataType(ftMemo);
      break;
    case ueUTF16:
      if (FieldDef.DataType() == ftString)
        FieldDef.SetDataType(ftWideString);
      else if (FieldDef.DataType() == ftMemo)
        FieldDef.SetDataType(ftWideMemo);
      break;
    default:  // ueAuto is resolved when set; ueRawText changes nothing
      break;
  }
}

void TLumbraFieldTypesTranslationRules::SetFieldDefDataType(TLumbraTableFieldDef& FieldDef) const {
  // The reset is needed so that the break in ApplyRules and the ftUnknown tests below see only
  // this call's result.
  FieldDef.SetDataType(ftUnknown);
  // Without options the mode is dmTypeName, so FDataTypeOptions is non-null in every other branch
  // below.
  const TLumbraDataTypeDetectionMode mode = FDataTypeOptions ? FDataTypeOptions->DetectionMode() : dmTypeName;
  TLumbraSchemaHost* host = nullptr;
  TLumbraTranslator* translator = nullptr;
  if (mode == dmDbSpecific || mode == dmCustom) {
    host = FDataTypeOptions->Host();
    translator = host ? host->SchemaTranslator() : nullptr;
  }
  switch (mode) {
    case dmTypeName:
      ApplyRules(FieldDef);
      break;
    case dmDbSpecific:
      // In this mode the database-specific translator has the first say, and the rules are only a
      // fallback.
      if (translator) translator->ConvertNativeFieldTypeToFieldType(FieldDef);
      if (FieldDef.DataType() == ftUnknown) ApplyRules(FieldDef);
      break;
    case dmCustom: {
      if (!host || !host->SchemaHasDataTypeConversion()) return;  // the field keeps ftUnknown
      // In this mode the rules come first and the translator is the fallback; the host's
      // conversion hook then sees the already-encoded type.
      ApplyRules(FieldDef);
      if (FieldDef.DataType() == ftUnknown && translator) translator->ConvertNativeFieldTypeToFieldType(FieldDef);
      ApplyUnicodeEncoding(FieldDef);
      TLumbraTableDef* table = FieldDef.FieldDefs() ? FieldDef.FieldDefs()->TableDef() : nullptr;
      // The hook needs the field's table; a field without field definitions or a table skips it.
      if (table) host->SchemaDataTypeConversion(*table, FieldDef);
      // The early return means the hook's choice is final and is not re-mapped by the
      // ApplyUnicodeEncoding call below.
      return;
    }
    case dmForceStr: {
      const TLumbraSchemaHost* db = FDataTypeOptions->Host();
      // ftString is used only with a host whose system encoding is not UTF-16; with no host the
      // field gets ftWideString. The encoding step after this can still flip it, for example
      // ueUTF8 turns ftWideString into ftString.
      FieldDef.SetDataType(db && !db->SchemaSystemEncodingUtf16() ? ftString : ftWideString);
      break;
    }
  }
  ApplyUnicodeEncoding(FieldDef);
}

// ---- stored names ----

std::string FieldTypeToText(TFieldType FieldType) {
  const auto i = static_cast<std::size_t>(FieldType);
  // The enum value indexes the name table directly, and any value past its end falls back to entry
  // 0.
  return std::string(i < FieldTypeStoredNames.size() ? FieldTypeStoredNames[i] : FieldTypeStoredNames[0]);
}

TFieldType TextToFieldType(std::string_view Text) {
  for (std::size_t i = 0; i < FieldTypeNames.size(); ++i)
    if (platform::SameText(FieldTypeNames[i], Text)) return static_cast<TFieldType>(i);
  return ftUnknown;
}

TFieldType AffinityFieldType(std::string_view DeclaredType, bool Utf16) {
  const std::string upper = UpperAscii(DeclaredType);
  const auto has = [&upper](const char* Part) { return upper.find(Part) != std::string::npos; };
  // SQLite's rules, tried in its order.
  if (has("INT")) return ftLargeint;
  if (has("CHAR") || has("CLOB") || has("TEXT")) return Utf16 ? ftWideString : ftString;
  // No declared type at all means BLOB affinity, while text that matches nothing, such as
  // "DOUBLE", falls through to ftFloat.
  if (upper.empty() || has("BLOB")) return ftBlob;
  return ftFloat;  // REAL ("REAL", "FLOA", "DOUB") and NUMERIC affinity alike
}

}  // namespace lumbra
