// Constant tables shared by several modules: the section keyword list of the
// tokenizer and the statement model, the statement-kind keywords, the field
// type names. Each block below belongs to the module named in its heading.
#pragma once

#include <array>
#include <string_view>

namespace lumbra {

// ---- SQL sections (tokenizer, statement model) ----

// The section keywords of a SELECT, in statement order. The tokenizer tests
// them at the start of every word (so only these become keyword tokens); the
// statement model names its sections by them. A ";" always scans as its own
// token, so only the first seven ever make keyword tokens.
inline constexpr std::array<std::string_view, 8> SQLSectionKeywords = {
    "SELECT", "FROM", "WHERE", "GROUP BY", "HAVING", "ORDER BY", "LIMIT", ";",
};

// ---- Statement kinds (statement model) ----

// The leading keywords that tell a statement's kind (GetStmtType), tried in
// this order; the statement model maps each entry to its StmtType.
inline constexpr std::array<std::string_view, 8> SQLStmtTypeKeywords = {
    "CREATE TEMPORARY TABLE", "CREATE TEMP TABLE", "CREATE TABLE", "CREATE", "SELECT", "INSERT", "UPDATE", "DELETE",
};

// ---- Field type names (type translation) ----

// The names under which field types are stored (FieldTypeToText), for
// ftUnknown to ftDataSet; every later type is stored as "Unknown".
inline constexpr std::array<std::string_view, 30> FieldTypeStoredNames = {
    "Unknown",    "String",   "Smallint", "Integer",    "Word",      "Boolean",     "Float",   "Currency",
    "BCD",        "Date",     "Time",     "DateTime",   "Bytes",     "VarBytes",    "AutoInc", "Blob",
    "Memo",       "Graphic",  "FmtMemo",  "ParadoxOle", "DBaseOle",  "TypedBinary", "Cursor",  "FixedChar",
    "WideString", "Largeint", "ADT",      "Array",      "Reference", "DataSet",
};

// The platform's name of every field type, in ordinal order (TextToFieldType
// reads them; "String" and "SQLTimeStamp" occur twice, the first one counts).
inline constexpr std::array<std::string_view, 52> FieldTypeNames = {
    "Unknown",      "String",       "SmallInt",    "Integer",       "Word",
    "Boolean",      "Float",        "Currency",    "BCD",           "Date",
    "Time",         "DateTime",     "Bytes",       "VarBytes",      "AutoInc",
    "Blob",         "Memo",         "Graphic",     "FmtMemo",       "ParadoxOle",
    "dBaseOle",     "TypedBinary",  "Cursor",      "FixedChar",     "WideString",
    "LargeInt",     "ADT",          "Array",       "Reference",     "DataSet",
    "HugeBlob",     "HugeClob",     "Variant",     "Interface",     "Dispatch",
    "Guid",         "SQLTimeStamp", "FMTBcdField", "FixedWideChar", "WideMemo",
    "SQLTimeStamp", "String",       "LongWord",    "ShortInt",      "Byte",
    "Extended",     "Connection",   "Params",      "Stream",        "SQLTimeStampOffset",
    "Object",       "Single",
};

}  // namespace lumbra
