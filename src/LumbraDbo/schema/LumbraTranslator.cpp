// LumbraTranslator.cpp — the generic schema reader: tables with their fields
// (and the rowid pseudo field), indexes with unique flags and column
// directions, views and triggers, read from the schema table and the
// table_xinfo (or table_info), index_list and index_info PRAGMAs through the
// record cache.
#include "LumbraDbo/schema/LumbraTranslator.h"

#include <algorithm>
#include <memory>

#include "LumbraApi_v3.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/foundation/LumbraDatabaseError.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "LumbraDbo/schema/LumbraDatabasesAttached.h"
#include "LumbraDbo/schema/LumbraFieldTypeRules.h"
#include "LumbraDbo/schema/LumbraIndexDefs.h"
#include "LumbraDbo/schema/LumbraQueryDefs.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"
#include "LumbraDbo/schema/LumbraTranslatorKexi.h"
#include "LumbraDbo/schema/LumbraTriggers.h"
#include "LumbraDbo/schema/LumbraViews.h"
#include "LumbraDbo/sqltext/LumbraSqlText.h"
#include "LumbraErrorLang.h"
#include "platform/Ascii.h"
#include "platform/Format.h"

namespace lumbra {

namespace {

using platform::SameTextAscii;
using platform::UpperAscii;

// The schema rows of one kind, main database then temporary objects. The
// literals are single-quoted: a double-quoted text is an identifier in SQL.
std::string SchemaQuery(const char* Type, const char* OrderBy) {
  // ORDER BY applies to the whole UNION ALL, so main and temporary rows are sorted together. For
  // tables the sort is by name. Each row has sqlite_master's columns in order: type, name,
  // tbl_name, rootpage, sql. The readers take these as row[1], row[2] and row[4].
  return std::string("SELECT * FROM sqlite_master WHERE type = '") + Type +
         "' UNION ALL SELECT * FROM sqlite_temp_master WHERE type = '" + Type + "' ORDER BY " + OrderBy + ";";
}

// The decimal integer a whole text holds, or Default.
int ReadInteger(const std::string& Text, int Default) {
  // Only an optional sign followed by ASCII digits reads: "+12" gives 12 and "-7" gives -7, while
  // "", "-", " 5" and "12a" give Default.
  if (Text.empty()) return Default;
  std::size_t i = 0;
  bool negative = false;
  if (Text[0] == '+' || Text[0] == '-') {
    negative = Text[0] == '-';
    i = 1;
  }
  if (i >= Text.size()) return Default;
  long long v = 0;
  for (; i < Text.size(); ++i) {
    if (Text[i] < '0' || Text[i] > '9') return Default;
    v = v * 10 + (Text[i] - '0');
    // The bound is checked after each digit, so "3000000000" gives Default at its tenth digit
    // instead of overflowing. The same bound makes "-2147483648" give Default too.
    if (v > 2147483647LL) return Default;
  }
  return static_cast<int>(negative ? -v : v);
}

// The private connections to the attached databases, in the order of the
// database's Databases list (opened by OpenAttachedDatabases).
template <typename Fn>
void ForEachAttached(TLumbraSchemaHost& Host, Fn&& Each) {
  // Each call pairs attachment i's private host with its entry; the callers copy that host's
  // collection, tagged with the entry.
  const int n = Host.SchemaAttachedCount();
  for (int i = 0; i < n; ++i) Each(Host.SchemaAttachedHost(i), Host.SchemaAttachedEntry(i));
}

}  // namespace

void TLumbraTranslator::GetDatabaseTableDefs(TLumbraTableDefs& TableDefs) {
  TableDefs.ClearAndFreeItems();
  TLumbraTextRows rows = FHost->SchemaEngine().QueryRows(SchemaQuery("table", "name"));
  // The appended row has the same five columns as a schema row, with an empty rootpage and sql.
  // The loop handles it like any other row, so sqlite_master gets its own field list.
  rows.push_back(
      {"table", "sqlite_master", "sqlite_master", "", ""});  // the schema table itself, after the real tables
  for (const auto& row : rows) {
    auto table = std::make_unique<TLumbraTableDef>(&TableDefs);
    table->SetTableName(row[1]);
    GetDatabaseTableFieldDefs(*table);
    table->SetSql(row[4]);
    TableDefs.Add(std::move(table));
  }
  // Attached tables come after every main and temporary table, in the order ForEachAttached walks.
  ForEachAttached(*FHost, [&](TLumbraSchemaHost& Private, TLumbraDatabaseAttached* Attached) {
    TableDefs.AddTableDefs(*Private.SchemaTableDefs(), Attached);
  });
}

bool TLumbraTranslator::HasRowidColumn(const TLumbraTextRows& FieldDefsRows) {
  for (const auto& row : FieldDefsRows) {
    // Column 1 of a table_info row is the column name.
    const std::string& name = row[1];
    if (SameTextAscii(name, "Rowid") || SameTextAscii(name, "_Rowid_") || SameTextAscii(name, "oid")) return true;
  }
  return false;
}

void TLumbraTranslator::GetDatabaseTableFieldDefs(TLumbraTableDef& TableDef) {
  TableDef.FieldDefs().ClearAndFreeItems();
  // table_xinfo (SQLite 3.26 and later) also lists the generated columns and
  // the hidden columns of virtual tables, marked in its column 6 (hidden);
  // table_info leaves them out.
  const bool extended = sqlite3_libversion_number && sqlite3_libversion_number() >= 3026000;
  // sqlite3_libversion_number encodes major*1000000 + minor*1000 + patch, so 3.45.1 gives 3045001
  // and uses table_xinfo. A null entry point falls back to table_info.
  TLumbraTextRows R2 =
      FHost->SchemaEngine().QueryRows(std::string(extended ? "PRAGMA table_xinfo(" : "PRAGMA table_info(") +
                                      QuoteIdentifier(TableDef.TableName()) + ");");
  if (R2.empty()) {
    FHost->SchemaDatabaseError().ShowErrorDlg(
        platform::Format(LumbraMsg(msgTranslatorFieldDefs), {TableDef.TableName()}), platform::mtWarning,
        {platform::mbOK});
    return;
  }
  if (!HasRowidColumn(R2)) {
    // The pseudo row has table_info's six columns (cid, name, type, notnull, dflt_value, pk), plus
    // hidden "0" for table_xinfo, so col[6] below exists for it too.
    R2.push_back({"", "rowid", "INTEGER", "0", "", "1"});
    if (extended) R2.back().push_back("0");
  }
  const TLumbraFieldTypesTranslationRules& rules = FHost->SchemaDataTypeOptions()->TranslationRules();
  for (const auto& col : R2) {
    auto field = std::make_unique<TLumbraTableFieldDef>(&TableDef.FieldDefs());
    field->SetFieldName(col[1]);
    field->SetNativeDataType(col[2]);
    // notnull is "0" or "1"; any text other than "0" counts as NOT NULL.
    field->SetNotNull(col[3] != "0");
    field->SetDefaultValue(col[4]);
    // pk holds the column's 1-based place in the primary key. Only the first column of a composite
    // key has "1"; the second has "2" and is not marked.
    field->SetPrimaryKey(col[5] == "1");
    if (extended) {
      const std::string& hidden = col[6];
      // hidden is 0 for an ordinary column. Any other value, such as a virtual table's hidden
      // column or a generated column, marks the field Generated.
      field->SetGenerated(!hidden.empty() && hidden != "0");
    }
    // The rules run while NativeDataType still holds the brackets, e.g. "VARCHAR(100)";
    // ParseNativeDataType cuts it to "VARCHAR" only afterwards.
    rules.SetFieldDefDataType(*field);
    // This runs after the rules, so the type they chose decides it: a column with pk "1" typed
    // ftInteger becomes an auto-increment ftLargeint.
    if (field->DataType() == ftInteger && field->PrimaryKey()) {
      field->SetAutoInc(true);
      field->StoreDataType(ftLargeint);
    }
    ParseNativeDataType(*field);
    TableDef.FieldDefs().Add(std::move(field));
  }
}

void TLumbraTranslator::ParseNativeDataType(TLumbraTableFieldDef& FieldDef) {
  // Size and precision are reset first, so a type without brackets ends up with only the defaults
  // below.
  FieldDef.SetSize(0);
  FieldDef.SetPrecision(0);
  std::string name = FieldDef.NativeDataType();
  const auto p1 = name.find('(');
  if (p1 != std::string::npos) {
    // Only the first ')' counts. If there is no ')', or it comes before '(', size and precision
    // stay 0, but the name is still cut at '('.
    const auto p2 = name.find(')');
    const std::string whole = name;
    name = whole.substr(0, p1);
    if (p2 != std::string::npos && p1 < p2) {
      const std::string inner = whole.substr(p1 + 1, p2 - p1 - 1);
      const auto dot = inner.find('.');
      // A point splits the size from the precision: "DECIMAL(10.3)" gives size 10 and precision 3,
      // and "X(8.)" gives size 8 and precision 2. Without a point, the whole text is the size;
      // text that does not read gives 0.
      std::string sizeText = inner;
      if (dot != std::string::npos) {
        sizeText = inner.substr(0, dot);
        // The decimals after the point: a non-negative integer, 2 when none reads.
        const int precision = ReadInteger(inner.substr(dot + 1), -1);
        FieldDef.SetPrecision(precision < 0 ? 2 : precision);
      }
      const int size = ReadInteger(sizeText, 0);
      // A negative size such as "(-5)" becomes 0; a text or byte type then takes 50 below.
      FieldDef.SetSize(static_cast<std::uint16_t>(size < 0 ? 0 : size));
    }
  }
  // Defaults fill only values that are still 0 after the brackets are read: "VARCHAR" typed
  // ftString gets size 50, while "VARCHAR(20)" keeps 20.
  switch (FieldDef.DataType()) {
    case ftString:
    case ftBytes:
    case ftVarBytes:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
      if (FieldDef.Size() == 0) FieldDef.SetSize(50);
      break;
    case ftFloat:
    case ftCurrency:
      if (FieldDef.Precision() == 0) FieldDef.SetPrecision(2);
      break;
    case ftBCD:
      if (FieldDef.Size() == 0) FieldDef.SetSize(4);
      if (FieldDef.Precision() == 0) FieldDef.SetPrecision(20);
      break;
    default:
      break;
  }
  FieldDef.SetNativeDataType(name);
}

void TLumbraTranslator::GetDatabaseIndexDefs(TLumbraDatabaseIndexDefs& IndexDefs) {
  IndexDefs.ClearAndFreeItems();
  TLumbraEngine& engine = FHost->SchemaEngine();
  // For these rows, row[1] is the index name, row[2] its table and row[4] its CREATE INDEX text.
  for (const auto& row : engine.QueryRows(SchemaQuery("index", "type, tbl_name"))) {
    auto index = std::make_unique<TLumbraDatabaseIndex>(&IndexDefs);
    index->StoreIndexName(row[1]);
    index->SetTableName(row[2]);
    index->SetSql(row[4]);
    IndexDefs.Add(std::move(index));
  }
  // This is counted before the attached copies are appended, so index_info is read only for main
  // and temporary indexes.
  const int mainIndexes = IndexDefs.Count();
  // The host's table list is walked here, so the tables must be read before the indexes for any
  // unique flag to be set.
  TLumbraTableDefs& tables = *FHost->SchemaTableDefs();
  for (int t = 0; t < tables.Count(); ++t) {
    for (const auto& row :
         engine.QueryRows("PRAGMA index_list(" + QuoteIdentifier(tables.Items(t)->TableName()) + ");")) {
      // index_list rows are seq, name, unique, origin, partial. A name that matches no index read
      // above is skipped.
      if (TLumbraDatabaseIndex* index = IndexDefs.FindIndex(row[1])) index->SetUnique(row[2] == "1");
    }
  }
  for (int x = 0; x < mainIndexes; ++x) {
    TLumbraDatabaseIndex* index = IndexDefs.Items(x);
    for (const auto& row : engine.QueryRows("PRAGMA index_info(" + QuoteIdentifier(index->IndexName()) + ");")) {
      auto column = std::make_unique<TLumbraIndexColumn>();
      // index_info rows are seqno, cid, name. Position takes cid, the column's number in the
      // table, not its place in the index.
      column->Position = ReadInteger(row[1], 0);
      column->ColumnName = row[2];
      // A direction is found only when the CREATE text double-quotes the column. For ON t("a"
      // DESC), the six characters after "a" are " DESC)", which gives cidDescending. An unquoted
      // name leaves Direction as constructed.
      const std::string quoted = "\"" + column->ColumnName + "\"";
      const auto p = index->Sql().find(quoted);
      if (p != std::string::npos) {
        // ASC is tested first. " DESC)" does not contain "ASC", so a descending column is never
        // taken as ascending.
        const std::string w = UpperAscii(index->Sql().substr(p + quoted.size(), 6));
        if (w.find("ASC") != std::string::npos)
          column->Direction = cidAscending;
        else if (w.find("DESC") != std::string::npos)
          column->Direction = cidDescending;
        else
          column->Direction = cidUnknown;
      }
      index->Columns().Add(std::move(column));
    }
  }
  ForEachAttached(*FHost, [&](TLumbraSchemaHost& Private, TLumbraDatabaseAttached* Attached) {
    IndexDefs.AddIndexes(*Private.SchemaIndexDefs(), Attached);
  });
}

void TLumbraTranslator::GetDatabaseQueryDefs(TLumbraQueryDefs& QueryDefs) { QueryDefs.ClearAndFreeItems(); }

void TLumbraTranslator::GetDatabaseViews(TLumbraViews& Views) {
  Views.ClearAndFreeItems();
  // For a view row, tbl_name (row[2]) holds the view's own name.
  for (const auto& row : FHost->SchemaEngine().QueryRows(SchemaQuery("view", "type, tbl_name"))) {
    auto view = std::make_unique<TLumbraView>(&Views);
    view->SetViewName(row[2]);
    const std::string& create = row[4];
    view->SetSqlCreateStmt(create);
    // UpperAscii keeps the length, so p also indexes the original text: "CREATE VIEW v AS select a
    // FROM t" gives "select a FROM t". A SELECT followed by a newline is not found, and the select
    // text stays unset.
    const auto p = UpperAscii(create).find("SELECT ");
    if (p != std::string::npos) view->SetSqlSelectStmt(create.substr(p));
    Views.Add(std::move(view));
  }
  ForEachAttached(*FHost, [&](TLumbraSchemaHost& Private, TLumbraDatabaseAttached* Attached) {
    Views.AddViews(*Private.SchemaViews(), Attached);
  });
}

void TLumbraTranslator::GetDatabaseTriggers(TLumbraTriggers& Triggers) {
  Triggers.ClearAndFreeItems();
  // Only main and temporary triggers are listed; no attached database is walked here.
  for (const auto& row : FHost->SchemaEngine().QueryRows(SchemaQuery("trigger", "type, tbl_name"))) {
    auto trigger = std::make_unique<TLumbraTrigger>(&Triggers);
    trigger->SetTriggerName(row[1]);
    trigger->SetSql(row[4]);
    Triggers.Add(std::move(trigger));
  }
}

std::unique_ptr<TLumbraTranslator> CreateTranslator(TLumbraDatabaseType DatabaseType, TLumbraSchemaHost* Host,
                                                    TLumbraFieldTypesTranslationRules* Rules) {
  switch (DatabaseType) {
    case dbtKexi:
      return std::make_unique<TLumbraTranslator_Kexi>(Host, Rules);
    case dbtSqliteAdmin:
      return std::make_unique<TLumbraTranslator_SqliteAdmin>(Host, Rules);
    case dbtSqliteExpert:
      return std::make_unique<TLumbraTranslator_SqliteExpert>(Host, Rules);
    default:
      return std::make_unique<TLumbraTranslator>(Host, Rules);
  }
}

bool TLumbraTranslator::IsSystemTable(const std::string& TableName) const {
  return SameTextAscii(TableName, "Lumbra__DbSettings") || SameTextAscii(TableName, "Lumbra__SQLStmts") ||
         SameTextAscii(TableName, "sqlite_master");
}

}  // namespace lumbra
