// How a schema field gets its field type: the translation rules matched
// against the declared type text, the preset rule tables of the database
// types, the per-field overrides (custom field definitions), and the stored
// names of field types. The data-type options own the rule lists and the
// overrides; the schema readers type every field they create through
// TLumbraFieldTypesTranslationRules::SetFieldDefDataType.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "LumbraUtils.h"
#include "platform/FieldType.h"

namespace lumbra {

class TLumbraDatabase;
class TLumbraDatabaseDataTypeOptions;
class TLumbraTableDef;
class TLumbraTableFieldDef;
class TLumbraTranslator;
enum TLumbraDatabaseType : std::uint8_t;  // defined in LumbraSchemaHost.h

enum TLumbraDataTypeMappingMode : std::uint8_t { mmExact, mmExactNoCase, mmPartial, mmPartialNoCase, mmAll };

class TLumbraFieldTypeTranslationRule {
 public:
  TLumbraFieldTypeTranslationRule() = default;
  TLumbraFieldTypeTranslationRule(const std::string& DatatypeName, TLumbraDataTypeMappingMode MappingMode,
                                  TFieldType FieldType);

  const std::string& DatatypeName() const { return FDatatypeName; }
  void SetDatatypeName(const std::string& Value);
  TLumbraDataTypeMappingMode MappingMode() const { return FMappingMode; }
  void SetMappingMode(TLumbraDataTypeMappingMode Value) { FMappingMode = Value; }
  TFieldType FieldType() const { return FFieldType; }
  void SetFieldType(TFieldType Value) { FFieldType = Value; }

  // Whether the rule matches a declared type text; NativeUpper is that text
  // with its ASCII letters in upper case.
  bool Matches(const std::string& Native, const std::string& NativeUpper) const;

 private:
  std::string FDatatypeName;
  TLumbraDataTypeMappingMode FMappingMode = mmExact;
  TFieldType FFieldType = ftUnknown;
  std::string FUpperName;  // FDatatypeName with ASCII letters in upper case
};

// One entry of a preset rule table.
struct TLumbraPresetFieldType {
  std::string_view DatatypeName;
  TFieldType FieldType;
};

// The preset table of a database type (dbtUnknown shares dbtLumbra's).
std::span<const TLumbraPresetFieldType> PresetFieldTypes(TLumbraDatabaseType DatabaseType);

// An owned, ordered list of rules.
class TLumbraFieldTypesGenericTranslationRules : public TLumbraObjectListOf<TLumbraFieldTypeTranslationRule> {
 public:
  // DataTypeOptions: the owning options (not owned; may be null).
  explicit TLumbraFieldTypesGenericTranslationRules(TLumbraDatabaseDataTypeOptions* DataTypeOptions)
      : FDataTypeOptions(DataTypeOptions) {}
  ~TLumbraFieldTypesGenericTranslationRules() override { FDataTypeOptions = nullptr; }

  TLumbraDatabaseDataTypeOptions* DataTypeOptions() const { return FDataTypeOptions; }
  void ClearAndFreeItems() { Clear(); }
  // Refills the list with the preset table of DatabaseType, every rule mmAll.
  void LoadPresetFieldTypes(TLumbraDatabaseType DatabaseType);
  // The same with the type of the options' database (nothing without one).
  void LoadPresetFieldTypes();

 protected:
  TLumbraDatabaseDataTypeOptions* FDataTypeOptions;  // owner, not owned
};

// The preset rules of the database's current type.
class TLumbraFieldTypesDefaultTranslationRules : public TLumbraFieldTypesGenericTranslationRules {
 public:
  using TLumbraFieldTypesGenericTranslationRules::TLumbraFieldTypesGenericTranslationRules;
};

// The active rules: the ones that type fields.
class TLumbraFieldTypesTranslationRules : public TLumbraFieldTypesGenericTranslationRules {
 public:
  using TLumbraFieldTypesGenericTranslationRules::TLumbraFieldTypesGenericTranslationRules;

  // Clears, then copies every rule of Source in order.
  void Assign(const TLumbraFieldTypesGenericTranslationRules& Source);
  // Assign from the options' default (preset) rules.
  void LoadDefaultTranslationRules();
  // True when no default rule has Item's name (without regard to case), type
  // and mapping mode.
  bool IsCustomized(const TLumbraFieldTypeTranslationRule& Item) const;
  // Types FieldDef by the options' detection mode, through the translator
  // and the OnDataTypeConversion event of the options' database.
  void SetFieldDefDataType(TLumbraTableFieldDef& FieldDef) const;

 private:
  void ApplyRules(TLumbraTableFieldDef& FieldDef) const;
  void ApplyUnicodeEncoding(TLumbraTableFieldDef& FieldDef) const;
};

// Overrides the type, size and precision of one field of one table.
class TLumbraCustomFieldDef {
 public:
  TLumbraCustomFieldDef() = default;
  TLumbraCustomFieldDef(const std::string& TableName, const std::string& FieldName, TFieldType FieldType,
                        std::int32_t FieldSize, std::int32_t FieldPrecision)
      : FFieldName(FieldName),
        FFieldType(FieldType),
        FFieldSize(FieldSize),
        FFieldPrecision(FieldPrecision),
        FTableName(TableName) {}

  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& Value) { FTableName = Value; }
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& Value) { FFieldName = Value; }
  TFieldType FieldType() const { return FFieldType; }
  void SetFieldType(TFieldType Value) { FFieldType = Value; }
  std::int32_t FieldSize() const { return FFieldSize; }
  void SetFieldSize(std::int32_t Value) { FFieldSize = Value; }
  std::int32_t FieldPrecision() const { return FFieldPrecision; }
  void SetFieldPrecision(std::int32_t Value) { FFieldPrecision = Value; }

 private:
  std::string FFieldName;
  TFieldType FFieldType = ftUnknown;
  std::int32_t FFieldSize = 0;
  std::int32_t FFieldPrecision = 0;
  std::string FTableName;
};

class TLumbraCustomFieldDefs : public TLumbraObjectListOf<TLumbraCustomFieldDef> {
 public:
  void ClearAndFreeItems() { Clear(); }
};

// The stored name of a field type: "String" ... "DataSet"; "Unknown" for
// ftUnknown and every type after ftDataSet.
std::string FieldTypeToText(TFieldType FieldType);
// The first type whose platform name equals Text without regard to case;
// ftUnknown when none does. Every name FieldTypeToText writes reads back.
TFieldType TextToFieldType(std::string_view Text);

// The field type of SQLite's own column affinity for a declared type (the
// whole text, as SQLite reads it), for a column that the rules left without
// a type: TEXT affinity gives ftWideString when Utf16 is true, else
// ftString; INTEGER ftLargeint; REAL and NUMERIC ftFloat; BLOB (or no
// declared type) ftBlob.
TFieldType AffinityFieldType(std::string_view DeclaredType, bool Utf16);

}  // namespace lumbra
