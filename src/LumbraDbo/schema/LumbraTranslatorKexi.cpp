// LumbraTranslatorKexi.cpp — the Kexi schema reader: table fields from the
// join of kexi__objects and kexi__fields, stored queries from kexi__objects
// and kexi__objectdata, the Kexi type codes and the layout of the kexi__
// tables of a new file.
#include "LumbraDbo/schema/LumbraTranslatorKexi.h"

#include <charconv>
#include <exception>
#include <memory>

#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/foundation/LumbraDatabaseError.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "LumbraDbo/schema/LumbraFieldTypeRules.h"
#include "LumbraDbo/schema/LumbraQueryDefs.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"
#include "LumbraDbo/sqltext/LumbraSqlText.h"
#include "LumbraErrorLang.h"
#include "LumbraUtils.h"
#include "platform/Ascii.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace lumbra {

namespace {

// The Kexi type codes 1 to 13: name and field type.
struct TKexiType {
  const char* Name;
  TFieldType FieldType;
};
// The table is indexed by code minus one: code 1 gives byte/ftSmallint and code 13 gives
// blob/ftBlob. Codes 9 and 10 both give float. Each entry's position is its code, so the order
// must stay.
constexpr TKexiType kKexiTypes[] = {
    {"byte", ftSmallint},     {"shortinteger", ftSmallint},
    {"integer", ftInteger},   {"biginteger", ftLargeint},
    {"boolean", ftBoolean},   {"date", ftDate},
    {"datetime", ftDateTime}, {"time", ftTime},
    {"float", ftFloat},       {"float", ftFloat},
    {"text", ftString},       {"clob", ftMemo},
    {"blob", ftBlob},
};

// These are compared in any ASCII case, before the generic reader's own names.
constexpr const char* kKexiSystemTables[] = {"kexi__db",         "kexi__fields", "kexi__final",       "kexi__objects",
                                             "kexi__objectdata", "kexi__parts",  "kexi__useractions", "kexi__blobs"};

// The constraint flags of kexi__fields.f_constraints, bit 0 first, after the
// item that holds when none is set.
constexpr char kKexiConstraints[] = "NoConstraints,AutoInc,Unique,PrimaryKey,ForeignKey,NotNull,NotEmpty,Indexed";

// KexiCreateTableStatements returns these statements in this order.
constexpr const char* kKexiCreateTables[] = {
    "CREATE TABLE kexi__db (db_property Text(32), db_value CLOB);",
    "CREATE TABLE kexi__parts (p_id INTEGER PRIMARY KEY, p_name Text(200), p_mime Text(200), p_url Text(200));",
    "CREATE TABLE kexi__objects (o_id INTEGER PRIMARY KEY, o_type Byte UNSIGNED, o_name Text(200), o_caption "
    "Text(200), o_desc CLOB);",
    "CREATE TABLE kexi__objectdata (o_id Integer UNSIGNED NOT NULL, o_data CLOB, o_sub_id Text(200));",
    "CREATE TABLE kexi__fields (t_id Integer UNSIGNED, f_type Byte UNSIGNED, f_name Text(200), f_length Integer, "
    "f_precision Integer, f_constraints Integer, f_options Integer, f_default Text(200), f_order Integer, f_caption "
    "Text(200), f_help CLOB);",
    "CREATE TABLE kexi__blobs (o_id INTEGER PRIMARY KEY, o_data BLOB, o_name Text(200), o_caption Text(200), o_mime "
    "Text(200) NOT NULL, o_folder_id Integer UNSIGNED);",
};

// KexiDbProperties returns these name/value pairs; the two project texts are empty.
constexpr TLumbraKexiDbProperty kKexiDbProperties[] = {
    {"kexidb_major_ver", "1"},      {"kexidb_minor_ver", "8"}, {"kexiproject_major_ver", "1"},
    {"kexiproject_minor_ver", "0"}, {"project_caption", ""},   {"project_desc", ""},
};

// A whole text read as a 32-bit decimal integer (an optional sign, digits
// only); anything else does not read.
bool ReadStrictInteger(const std::string& Text, std::int32_t& Value) {
  const char* first = Text.data();
  const char* last = first + Text.size();
  // std::from_chars accepts a leading '-' but not '+', so a '+' is skipped here; "+" alone is then
  // empty and does not read.
  if (first != last && *first == '+') ++first;
  if (first == last) return false;
  const auto res = std::from_chars(first, last, Value);
  // Overflow and trailing text both fail: "42" reads, while "42x", " 42" and "3000000000" do not.
  return res.ec == std::errc() && res.ptr == last;
}

std::int32_t StrictInteger(const std::string& Text, const char* Column) {
  std::int32_t value = 0;
  // The message names both the value and the Kexi column, e.g. 'x' for f_order. The table reader's
  // catch reports it.
  if (!ReadStrictInteger(Text, value))
    throw platform::EConvertError(platform::Format("'%s' is not a valid integer value for %s", {Text, Column}));
  return value;
}

// The columns of the field query, in the order it selects them.
enum TKexiFieldColumn {
  // These are positions 0 to 12 in the field query's SELECT list. Inserting a column there shifts
  // every later index.
  kcObjectId,
  kcObjectName,
  kcObjectType,
  kcType,
  kcName,
  kcLength,
  kcPrecision,
  kcConstraints,
  kcOptions,
  kcDefault,
  kcOrder,
  kcCaption,
  kcHelp
};

}  // namespace

std::string TLumbraTranslator_Kexi::GetNativeFieldTypeName(std::uint16_t FieldType) {
  // Codes 1 to 13 index the table at code - 1; 0 and anything above 13 give "unknown".
  if (FieldType >= 1 && std::size_t{FieldType} <= std::size(kKexiTypes)) return kKexiTypes[FieldType - 1].Name;
  return "unknown";
}

TFieldType TLumbraTranslator_Kexi::NativeFieldType(std::int32_t FieldType) {
  // The bounds are the same in 32 bits, so negative codes also give ftUnknown.
  if (FieldType >= 1 && FieldType <= static_cast<std::int32_t>(std::size(kKexiTypes)))
    return kKexiTypes[FieldType - 1].FieldType;
  return ftUnknown;
}

void TLumbraTranslator_Kexi::ConvertNativeFieldTypeToFieldType(TLumbraTableFieldDef& FieldDef) {
  // The stored Kexi code decides the type, replacing whatever type the field had.
  FieldDef.SetDataType(NativeFieldType(FieldDef.NativeDataTypeCode()));
}

bool TLumbraTranslator_Kexi::IsSystemTable(const std::string& TableName) const {
  for (const char* name : kKexiSystemTables)
    if (platform::SameTextAscii(TableName, name)) return true;
  return TLumbraTranslator::IsSystemTable(TableName);
}

void TLumbraTranslator_Kexi::GetDatabaseTableFieldDefs(TLumbraTableDef& TableDef) {
  TLumbraTableFieldDefs& fields = TableDef.FieldDefs();
  fields.ClearAndFreeItems();
  TLumbraBitArray constraints;  // released with this frame, whatever happens
  try {
    // Fields are matched to their table through o_id = t_id and the table's o_name, quoted as a
    // literal.
    const TLumbraTextRows rows = FHost->SchemaEngine().QueryRows(
        "SELECT t1.o_id, t1.o_name, t1.o_type, t2.f_type, t2.f_name, t2.f_length, t2.f_precision, t2.f_constraints, "
        "t2.f_options, t2.f_default, t2.f_order, t2.f_caption, t2.f_help FROM kexi__objects t1, kexi__fields t2 "
        "WHERE t1.o_id = t2.t_id AND t1.o_name = " +
        QuoteLiteral(TableDef.TableName()) + ";");
    const TLumbraFieldTypesTranslationRules& rules = FHost->SchemaDataTypeOptions()->TranslationRules();
    // The flag names are set once; each row below only replaces the value.
    constraints.SetItems(kKexiConstraints);
    for (const auto& row : rows) {
      auto field = std::make_unique<TLumbraTableFieldDef>(&fields);
      field->SetFieldName(row[kcName]);
      field->SetDisplayName(row[kcCaption]);
      // A non-numeric f_type throws EConvertError, which the catch below reports for the whole
      // table.
      field->SetNativeDataTypeCode(StrictInteger(row[kcType], "f_type"));
      // A code outside 16 bits names no Kexi type either.
      const std::int32_t code = field->NativeDataTypeCode();
      field->SetNativeDataType(
          GetNativeFieldTypeName(code >= 0 && code <= 0xFFFF ? static_cast<std::uint16_t>(code) : std::uint16_t{0}));
      rules.SetFieldDefDataType(*field);
      // f_order is read strictly as well, so a bad value also ends this read.
      field->SetTableFieldNo(StrictInteger(row[kcOrder], "f_order"));
      field->SetDefaultValue(row[kcDefault]);
      field->SetHint(row[kcHelp]);
      switch (field->DataType()) {
        case ftString:
        case ftBytes:
        case ftVarBytes:
        case ftFixedChar:
        case ftWideString:
        case ftFixedWideChar: {
          std::int32_t length = 0;
          // Only text and byte types read f_length, and leniently: "300" gives 300, while "",
          // "abc", "-1" or "70000" become 0 and then 50.
          if (!ReadStrictInteger(row[kcLength], length) || length < 0 || length > 0xFFFF) length = 0;
          field->SetSize(static_cast<std::uint16_t>(length == 0 ? 50 : length));
          break;
        }
        case ftBCD:
          // The BCD precision is read strictly, so a bad f_precision stops the read of the whole
          // table.
          field->SetPrecision(StrictInteger(row[kcPrecision], "f_precision"));
          break;
        default:
          break;
      }
      // A bit above the seven flags raises the bit array's index error.
      constraints.SetValue(static_cast<std::uint32_t>(StrictInteger(row[kcConstraints], "f_constraints")));
      // Each flag is looked up by name in the value just set, so the order of these calls does not
      // matter.
      field->SetNoConstraints(constraints.IsTrue("NoConstraints"));
      field->SetAutoInc(constraints.IsTrue("AutoInc"));
      field->SetUnique(constraints.IsTrue("Unique"));
      field->SetPrimaryKey(constraints.IsTrue("PrimaryKey"));
      field->SetForeignKey(constraints.IsTrue("ForeignKey"));
      field->SetNotNull(constraints.IsTrue("NotNull"));
      field->SetNotEmpty(constraints.IsTrue("NotEmpty"));
      field->SetIndexed(constraints.IsTrue("Indexed"));
      fields.Add(std::move(field));
    }
    // Kexi does not describe this table (its own kexi__ tables, the schema
    // table, a table made by another program): the generic reader reads it.
    if (fields.Count() == 0) TLumbraTranslator::GetDatabaseTableFieldDefs(TableDef);
  } catch (const platform::EAbort&) {
    // An abort passes through unreported, so a cancel is not shown as a schema error.
    throw;
  } catch (const std::exception& e) {
    // Reported with what went wrong below it: SQLite's answer, or the value
    // that did not read.
    const auto* dbError = dynamic_cast<const platform::EDatabaseError*>(&e);
    // The reason is the SQLite error's own reason when it carries a non-zero SQLite code.
    // Otherwise it is what(), e.g. the EConvertError text of a bad f_order.
    FHost->SchemaDatabaseError().ReportError(
        platform::Format(LumbraMsg(msgTranslatorKexiSystemDataset), {"kexi__objects"}), -1, kRaise, nullptr,
        dbError ? dbError->SqliteCode : 0, dbError ? dbError->SqliteMessage : std::string(),
        dbError && dbError->SqliteCode != 0 ? dbError->Reason : std::string(e.what()));
  }
}

void TLumbraTranslator_Kexi::GetDatabaseQueryDefs(TLumbraQueryDefs& QueryDefs) {
  QueryDefs.ClearAndFreeItems();
  // Only objects of o_type 2 whose data row has o_sub_id 'sql' are read; row[3] is o_name and
  // row[4] is o_data, the SQL text.
  const TLumbraTextRows rows = FHost->SchemaEngine().QueryRows(
      "SELECT K1.Rowid, K2.rowid, K1.o_type,K1.o_name,K2.o_data FROM kexi__objects K1, kexi__objectdata K2 WHERE "
      "(K1.o_id=K2.o_id) AND (K1.o_type=2) AND (K2.o_sub_id='sql');");
  for (const auto& row : rows) {
    auto query = std::make_unique<TLumbraQueryDef>(&QueryDefs);
    query->SetQueryName(row[3]);
    query->SetSql(row[4]);
    QueryDefs.Add(std::move(query));
  }
}

// The span views a constant array that lives for the whole program, so it stays valid after the
// call.
std::span<const char* const> KexiCreateTableStatements() { return kKexiCreateTables; }

std::span<const TLumbraKexiDbProperty> KexiDbProperties() { return kKexiDbProperties; }

}  // namespace lumbra
