// TLumbraTranslator_Kexi: the schema reader of Kexi databases, which keep
// their own description of every table and field (type code, size,
// constraint flags, caption, help text) and their stored queries in kexi__
// tables. Also the layout of those tables, written by the database when it
// creates a new Kexi file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "LumbraDbo/schema/LumbraTranslator.h"
#include "platform/FieldType.h"

namespace lumbra {

class TLumbraTranslator_Kexi : public TLumbraTranslator {
 public:
  using TLumbraTranslator::TLumbraTranslator;

  // The fields of a table as kexi__objects and kexi__fields describe them,
  // in the order SQLite returns the rows: name, caption, type code and its
  // name, the type the active rules give, order number, default, help text,
  // size (texts; 50 when none is stored) or precision (BCD), and the
  // constraint flags. A table Kexi does not describe is read by the generic
  // reader. Any failure (no kexi__ tables, a number that does not read, a
  // constraint bit above bit 6) is recorded and raised as message 65160.
  void GetDatabaseTableFieldDefs(TLumbraTableDef& TableDef) override;
  // The Kexi query objects (type 2) with their SQL text ("sql" part).
  void GetDatabaseQueryDefs(TLumbraQueryDefs& QueryDefs) override;
  // The eight kexi__ tables (any ASCII case), then the generic test.
  bool IsSystemTable(const std::string& TableName) const override;
  // The field's type from its Kexi type code (NativeDataTypeCode).
  void ConvertNativeFieldTypeToFieldType(TLumbraTableFieldDef& FieldDef) override;

  // The name of a Kexi type code ("unknown" for a code Kexi does not have).
  static std::string GetNativeFieldTypeName(std::uint16_t FieldType);
  // The field type of a Kexi type code (ftUnknown for a code Kexi does not have).
  static TFieldType NativeFieldType(std::int32_t FieldType);
};

// A property row of kexi__db.
struct TLumbraKexiDbProperty {
  const char* Name;
  const char* Value;
};

// The statements that create the six Kexi system tables of a new file, in
// the order they run, and the six rows of kexi__db written after them.
std::span<const char* const> KexiCreateTableStatements();
std::span<const TLumbraKexiDbProperty> KexiDbProperties();

}  // namespace lumbra
