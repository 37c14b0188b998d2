// The generic table and field definitions: the base of the schema's tables
// and fields (LumbraTableDefs.h) and of the tables and fields of a dataset's
// SELECT (the statement model). Also the small helpers every schema
// collection shares: full names, names written into SQL, lookup errors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/FieldType.h"

namespace lumbra {

class TLumbraDatabase;
class TLumbraSchemaHost;
class TLumbraDatabaseAttached;

// Table part of a schema table and of a statement table. The schema reader
// fills only the table name and the CREATE statement; the other fields are
// the statement model's.
class TLumbraGenericTableDef {
 public:
  TLumbraGenericTableDef() = default;
  virtual ~TLumbraGenericTableDef() = default;
  TLumbraGenericTableDef(const TLumbraGenericTableDef&) = delete;
  TLumbraGenericTableDef& operator=(const TLumbraGenericTableDef&) = delete;

  const std::string& AliasName() const { return FAliasName; }
  bool Attached() const { return FAttachedDatabase != nullptr; }
  TLumbraDatabaseAttached* AttachedDatabase() const { return FAttachedDatabase; }
  bool CanModify() const { return FCanModify; }
  const std::string& OnConlict() const { return FOnConflict; }
  const std::string& Sql() const { return FSql; }
  const std::string& TableName() const { return FTableName; }
  // "alias.name" for a table of an attached database, else the name.
  std::string TableFullName() const;
  bool Temporary() const { return FTemporary; }

  // Written by the schema readers.
  void SetTableName(const std::string& Value) { FTableName = Value; }
  void SetSql(const std::string& Value) { FSql = Value; }

  // Sets the attached database and copies alias, CanModify, OnConflict, SQL,
  // table name and Temporary (not FDatabaseOrigineNameIndex).
  void Assign(const TLumbraGenericTableDef& Source, TLumbraDatabaseAttached* AttachedDatabase);

 protected:
  TLumbraDatabaseAttached* FAttachedDatabase = nullptr;  // not owned; null: main database
  std::string FAliasName;
  bool FCanModify = false;
  std::int32_t FDatabaseOrigineNameIndex = 0;
  std::string FOnConflict;
  std::string FSql;  // CREATE TABLE statement as SQLite stores it
  std::string FTableName;
  bool FTemporary = false;
};

// Field part of a schema field and of a statement field.
class TLumbraGenericFieldDef {
 public:
  TLumbraGenericFieldDef() = default;
  virtual ~TLumbraGenericFieldDef() = default;
  TLumbraGenericFieldDef(const TLumbraGenericFieldDef&) = delete;
  TLumbraGenericFieldDef& operator=(const TLumbraGenericFieldDef&) = delete;

  // The two overridable writers, in this slot order.
  virtual void SetDataType(TFieldType Value) { FDataType = Value; }
  virtual void SetFieldName(const std::string& Value) { FFieldName = Value; }

  bool AutoInc() const { return FAutoInc; }
  const std::string& DefaultValue() const { return FDefaultValue; }
  const std::string& FieldName() const { return FFieldName; }
  std::int32_t TableFieldNo() const { return FTableFieldNo; }
  bool ForeignKey() const { return FForeignKey; }
  bool Indexed() const { return FIndexed; }
  const std::string& NativeDataType() const { return FNativeDataType; }
  bool NotEmpty() const { return FNotEmpty; }
  bool NoConstraints() const { return FNoConstraints; }
  bool NotNull() const { return FNotNull; }
  std::int32_t Precision() const { return FPrecision; }
  bool PrimaryKey() const { return FPrimaryKey; }
  std::int32_t RecordFieldIndex() const { return FRecordFieldIndex; }
  std::uint16_t Size() const { return FSize; }
  bool Unique() const { return FUnique; }
  TFieldType DataType() const { return FDataType; }
  const std::string& DisplayName() const { return FDisplayName; }
  void SetDisplayName(const std::string& Value) { FDisplayName = Value; }
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value) { FHint = Value; }
  std::int32_t NativeDataTypeCode() const { return FNativeDataTypeCode; }
  void SetNativeDataTypeCode(std::int32_t Value) { FNativeDataTypeCode = Value; }
  // A generated column (GENERATED ALWAYS AS, stored or virtual) or a hidden
  // column of a virtual table: read, never written.
  bool Generated() const { return FGenerated; }
  void SetGenerated(bool Value) { FGenerated = Value; }

  // Written by the schema readers, the custom field definitions and the
  // statement model. StoreDataType sets the type directly, without the
  // overridable SetDataType.
  void StoreDataType(TFieldType Value) { FDataType = Value; }
  void SetAutoInc(bool Value) { FAutoInc = Value; }
  void SetDefaultValue(const std::string& Value) { FDefaultValue = Value; }
  void SetTableFieldNo(std::int32_t Value) { FTableFieldNo = Value; }
  void SetForeignKey(bool Value) { FForeignKey = Value; }
  void SetIndexed(bool Value) { FIndexed = Value; }
  void SetNativeDataType(const std::string& Value) { FNativeDataType = Value; }
  void SetNotEmpty(bool Value) { FNotEmpty = Value; }
  void SetNoConstraints(bool Value) { FNoConstraints = Value; }
  void SetNotNull(bool Value) { FNotNull = Value; }
  void SetPrecision(std::int32_t Value) { FPrecision = Value; }
  void SetPrimaryKey(bool Value) { FPrimaryKey = Value; }
  void SetRecordFieldIndex(std::int32_t Value) { FRecordFieldIndex = Value; }
  void SetSize(std::uint16_t Value) { FSize = Value; }
  void SetUnique(bool Value) { FUnique = Value; }

  // Copies the constraint flags, the default value, the name (through
  // SetFieldName), native type name and code, the type (directly), display
  // name, size, precision, hint and the generated mark; not the origin
  // indexes, TableFieldNo or RecordFieldIndex.
  void Assign(const TLumbraGenericFieldDef& Source);

 protected:
  bool FNoConstraints = false;
  bool FAutoInc = false;
  bool FUnique = false;
  bool FPrimaryKey = false;
  bool FForeignKey = false;
  bool FNotNull = false;
  bool FNotEmpty = false;
  bool FIndexed = false;
  std::int32_t FDatabaseOrigineNameIndex = 0;
  std::int32_t FTableOrigineNameIndex = 0;
  std::string FFieldName;
  std::string FDisplayName;     // caption (Kexi)
  std::uint16_t FSize = 0;      // characters or bytes
  std::int32_t FPrecision = 0;  // decimals
  std::string FNativeDataType;  // declared type, name part
  std::int32_t FNativeDataTypeCode = 0;
  TFieldType FDataType = ftUnknown;
  std::string FDefaultValue;
  std::int32_t FTableFieldNo = 0;      // field order (Kexi)
  std::int32_t FRecordFieldIndex = 0;  // position in a dataset record
  std::string FHint;                   // help text (Kexi)
  bool FGenerated = false;             // never written
};

// ---- helpers shared by the schema collections ----

// Full name of an object: "alias.name" when it belongs to an attached
// database, else Name.
std::string SchemaFullName(const TLumbraDatabaseAttached* AttachedDatabase, const std::string& Name);
// An object's name as SQL: the attached alias as an identifier and a point
// when attached, then the name as an identifier.
std::string SchemaSqlName(const TLumbraDatabaseAttached* AttachedDatabase, const std::string& Name);
// Locale-aware equality without regard to letter case.
bool SchemaSameText(std::string_view A, std::string_view B);
// Equality of names as SQLite compares them: only the ASCII letters are
// folded ("Äbc" and "äbc" are two names; "ABC" and "abc" one).
bool SchemaSameName(std::string_view A, std::string_view B);
// The database error of a failed ...ByName lookup: Msg, preceded by the
// database's name and ": " when Database is given and has a name.
[[noreturn]] void RaiseSchemaLookupError(const std::string& Msg, const TLumbraSchemaHost* Host);

}  // namespace lumbra
