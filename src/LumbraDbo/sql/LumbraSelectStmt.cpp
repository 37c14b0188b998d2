// LumbraSelectStmt.cpp — the SELECT model: its field and table definitions,
// preparing with the rowid columns of its tables, and the schema of the
// result (types by rule, by affinity or as stored).
#include <array>

#include "LumbraApi_v3.h"
#include "LumbraConst.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/database/LumbraDatabaseOptions.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/dataset/LumbraDatasets.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "LumbraDbo/schema/LumbraDatabasesAttached.h"
#include "LumbraDbo/schema/LumbraFieldTypeRules.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"
#include "LumbraDbo/sql/LumbraSQLStmt.h"
#include "LumbraDbo/sql/LumbraSelectShape.h"
#include "LumbraDbo/sqltext/LumbraWriteSql.h"
#include "LumbraErrorLang.h"
#include "platform/Ascii.h"
#include "platform/Exceptions.h"
#include "platform/Locale.h"
#include "platform/Utf.h"

namespace lumbra {

namespace {

std::string ColumnText16(const void* Text) {
  return Text ? platform::Utf16ToUtf8(static_cast<const char16_t*>(Text)) : std::string();
}

// A field that the type rules left untyped takes the type of SQLite's own
// affinity for its column, read from the declared type SQLite gives result
// column Column (the schema's declared type when it gives none); a text or
// float type gets the sizes a declared one would.
void TypeByAffinity(TLumbraSelectStmtFieldDef& Field, sqlite3_stmt* Stmt, int Column, TLumbraDatabase* Db) {
  if (Field.DataType() != ftUnknown) return;
  const void* declared = Stmt ? sqlite3_column_decltype16(Stmt, Column) : nullptr;
  const std::string type = declared ? ColumnText16(declared) : Field.NativeDataType();
  const bool utf16 = Db && Db->DatatypeOptions().UnicodeEncoding() == ueUTF16;
  const TFieldType t = AffinityFieldType(type, utf16);
  Field.StoreDataType(t);
  if ((t == ftString || t == ftWideString) && Field.Size() == 0) Field.SetSize(50);
  if (t == ftFloat && Field.Precision() == 0) Field.SetPrecision(2);
}

// The names of Text as sequences of parts joined by dots ("aux"."T",
// aux.T.a, T), quotes removed; every other token ends a sequence.
std::vector<std::vector<std::string>> NameSequences(const std::string& Text) {
  TLumbraSQLTokenizer tokenizer;
  tokenizer.SetText(Text);
  const TLumbraSQLTokens& tokens = tokenizer.Tokens();
  std::vector<std::vector<std::string>> sequences;
  std::vector<std::string> current;
  bool afterDot = false;
  auto close = [&] {
    if (!current.empty()) sequences.push_back(std::move(current));
    current.clear();
    afterDot = false;
  };
  auto addPart = [&](std::string part) {
    if (!current.empty() && !afterDot) close();
    current.push_back(std::move(part));
    afterDot = false;
  };
  const int n = tokens.Count();
  for (int i = 0; i < n; ++i) {
    const TLumbraSQLToken& t = *tokens.Items(i);
    TLumbraSQLTokenType closing = ttEOF;
    switch (t.TokenType) {
      case ttDoubleQuote:
        closing = ttDoubleQuote;
        break;
      case ttGraveQuote:
        closing = ttGraveQuote;
        break;
      case ttSquareOpen:
        closing = ttSquareClose;
        break;
      case ttSingleQuote: {
        close();  // a literal: skip it whole
        while (++i < n && tokens.Items(i)->TokenType != ttSingleQuote) {
        }
        continue;
      }
      case ttIdentifier: {
        // An unquoted name may hold its dots ("aux.T").
        std::size_t start = 0;
        const std::string& s = t.Text;
        if (!s.empty() && s[0] == '.') {
          afterDot = true;
          start = 1;
        }
        for (;;) {
          const std::size_t dot = s.find('.', start);
          const std::string part = s.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
          if (!part.empty()) addPart(part);
          if (dot == std::string::npos) break;
          afterDot = true;
          start = dot + 1;
        }
        continue;
      }
      case ttPoint:
        afterDot = true;
        continue;
      case ttWhitespace:
        continue;
      default:
        close();
        continue;
    }
    std::string part;
    while (++i < n && tokens.Items(i)->TokenType != closing) part += tokens.Items(i)->Text;
    addPart(std::move(part));
  }
  close();
  return sequences;
}

// A plain SQLite file stores every integer in 64 bits: a column its rules
// type as a 32-bit integer is read as a 64-bit one, so that no stored value
// is cut.
void TypeAsStored(const TLumbraDatabase* Database, TLumbraSelectStmtFieldDef& Field) {
  if (Database && Database->DatabaseType() == dbtUnknown && Field.DataType() == ftInteger)
    Field.SetDataType(ftLargeint);
}

// The columns a star gives for a schema table, and whether a real column
// hides one of the rowid names. The schema reader adds a last field "rowid"
// (INTEGER, primary key) to a table that has no column of a rowid name;
// such a field, or a real column of that form (which is the rowid itself),
// is neither a column of the star nor one that hides the rowid.
bool IsRowidField(const TLumbraTableDef& Table, int Index) {
  const TLumbraTableFieldDef* f = Table.FieldDefs().Items(Index);
  return Index == Table.FieldDefs().Count() - 1 && platform::SameText(f->FieldName(), "rowid") &&
         platform::SameText(f->NativeDataType(), "INTEGER") && f->PrimaryKey();
}

int StarColumns(const TLumbraTableDef& Table) {
  const int n = Table.FieldDefs().Count();
  return n > 0 && IsRowidField(Table, n - 1) ? n - 1 : n;
}

// The field of result column RecordFieldIndex, copied from SchemaField of
// its table and typed like the column: added to TableDef and listed in
// Fields.
TLumbraSelectStmtFieldDef* AddSchemaField(TLumbraSelectStmtTableDef& TableDef, TLumbraSelectStmtFieldDefs& Fields,
                                          const TLumbraTableFieldDef& SchemaField, sqlite3_stmt* Stmt,
                                          int RecordFieldIndex, TLumbraDatabase* Db) {
  auto field = std::make_unique<TLumbraSelectStmtFieldDef>(&TableDef.FieldDefs());
  field->Assign(SchemaField);
  TypeByAffinity(*field, Stmt, RecordFieldIndex, Db);
  TypeAsStored(Db, *field);
  field->SetRecordFieldIndex(RecordFieldIndex);
  TLumbraSelectStmtFieldDef* f = field.get();
  TableDef.FieldDefs().Add(std::move(field));
  Fields.Add(f);
  return f;
}

bool HidesName(const TLumbraTableDef& Table, const char* Name) {
  for (int f = 0; f < Table.FieldDefs().Count(); ++f)
    if (!IsRowidField(Table, f) && platform::SameText(Table.FieldDefs().Items(f)->FieldName(), Name)) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Field and table definitions

void TLumbraSelectStmtFieldDef::SetFieldName(const std::string& Value) {
  TLumbraGenericFieldDef::SetFieldName(Value);
  FFieldUpdateStmt = UpdateAssignment(QuotedName());
}

std::string TLumbraSelectStmtFieldDef::QuotedName() const {
  // The name of one column: quoted as one identifier, dots included, in the
  // database's quote style.
  if (FFieldDefs && FFieldDefs->SQLStmt()) {
    std::string quoted = FieldName();
    FFieldDefs->SQLStmt()->QuoteNamePart(quoted);
    return quoted;
  }
  return QuoteSQLNamePart(FieldName(), u'"', u'"');
}

std::string TLumbraSelectStmtFieldDef::FieldFullName() const {
  const TLumbraSelectStmtTableDef* table = FFieldDefs ? FFieldDefs->TableDef() : nullptr;
  return (table ? table->TableName() : std::string()) + "." + FieldName();
}

TLumbraSelectStmtFieldDefs::TLumbraSelectStmtFieldDefs(TLumbraSelectStmtTableDef* TableDef, TLumbraSelectStmt* SQLStmt)
    : TLumbraObjectListOf<TLumbraSelectStmtFieldDef>(TableDef != nullptr), FTableDef(TableDef), FSQLStmt(SQLStmt) {}

TLumbraSelectStmtFieldDef* TLumbraSelectStmtFieldDefs::FindFieldDef(const std::string& Name) const {
  // An exact name wins, then one equal with ASCII letters folded, as SQLite
  // matches names.
  for (const bool exact : {true, false}) {
    for (int i = 0; i < Count(); ++i) {
      TLumbraSelectStmtFieldDef* f = Items(i);
      if (exact ? f->FieldName() == Name || f->FieldFullName() == Name
                : SchemaSameName(f->FieldName(), Name) || SchemaSameName(f->FieldFullName(), Name))
        return f;
    }
  }
  return nullptr;
}

TLumbraSelectStmtFieldDef* TLumbraSelectStmtFieldDefs::FieldDefByName(const std::string& Name) const {
  TLumbraSelectStmtFieldDef* f = FindFieldDef(Name);
  if (!f) throw platform::EDatabaseError(LumbraMsg(msgSelectStmtFieldDefByName));
  return f;
}

void TLumbraSelectStmtFieldDefs::Assign(const TLumbraTableFieldDefs& TableFieldDefs) {
  for (int i = 0; i < TableFieldDefs.Count(); ++i) {
    auto f = std::make_unique<TLumbraSelectStmtFieldDef>(this);
    f->Assign(*TableFieldDefs.Items(i));
    Add(std::move(f));
  }
}

TLumbraSelectStmtTableDef::TLumbraSelectStmtTableDef(TLumbraSelectStmtTableDefs* TableDefs)
    : FTableDefs(TableDefs), FFieldDefs(this, TableDefs ? TableDefs->SQLStmt() : nullptr) {}

TLumbraSelectStmtTableDef::~TLumbraSelectStmtTableDef() {
  try {
    UnprepareSQLStmts();
  } catch (...) {
  }
}

void TLumbraSelectStmtTableDef::UnprepareSQLStmts() {
  TLumbraDatabase* db = FTableDefs && FTableDefs->SQLStmt() ? FTableDefs->SQLStmt()->Database() : nullptr;
  if (db) {
    db->GetEngine().UnprepareStmt(FInsertStmt.Slot());
    db->GetEngine().UnprepareStmt(FDeleteStmt.Slot());
  }
  FInsertStmt.Abandon();
  FDeleteStmt.Abandon();  // without a connection they went with it
  FInsertStmtText.clear();
  FDeleteStmtText.clear();
  FAvailableOperations = {};
  FWatchInsert = FWatchUpdate = false;
  FReplacedRowIds.clear();
}

TLumbraSelectStmtTableDef* TLumbraSelectStmtTableDefs::FindTable(const std::string& Name) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->TableFullName() == Name) return Items(i);
  for (int i = 0; i < Count(); ++i)
    if (SchemaSameName(Items(i)->TableFullName(), Name)) return Items(i);
  return nullptr;
}

// ---------------------------------------------------------------------------
// TLumbraSelectStmt

TLumbraSelectStmt::TLumbraSelectStmt(TLumbraDataset* Dataset)
    : TLumbraSQLStmt(Dataset ? Dataset->Database() : nullptr),
      FDataset(Dataset),
      FTableDefs(this),
      FFieldDefs(nullptr, this),
      FAutoIncFieldDefs(nullptr, this) {}

TLumbraSelectStmt::~TLumbraSelectStmt() {
  try {
    TLumbraSelectStmt::UnPrepare();
  } catch (...) {
  }
}

int TLumbraSelectStmt::ColumnCount() const { return FStmtHandle ? sqlite3_column_count(FStmtHandle) : 0; }

void TLumbraSelectStmt::Prepare() {
  UnPrepare();  // a handle of an earlier text does not outlive it
  FAvailableOperations = {};
  FWriteBlocked = false;
  FPrimaryKeyCount = 0;  // the text is split again: no rowid column is left in it
  FPrimaryKeyStmt.clear();
  FRowIdSources.clear();
  FColumnInstances.clear();
  if (FSQLText.empty()) return;
  if (SQLType() != stSelect) {
    // Another query (WITH ... SELECT, VALUES): shown as SQLite returns it,
    // never written. Any other statement stays unprepared.
    if (AnalyzeSelect(FSQLText).Kind == qkOther) {
      FWriteBlocked = true;
      BuildSchema();
    }
    return;
  }
  if (!FDataset || !FDataset->ReadOnly()) InsertRowIdColumns();
  BuildSchema();
  if (!FWriteBlocked) PrepareWriteStmts();
}

void TLumbraSelectStmt::UnPrepare() {
  ClearSchema();
  TLumbraSQLStmt::UnPrepare();
}

TLumbraTableDef* TLumbraSelectStmt::SchemaTableOf(const TLumbraFromSource& Source) {
  if (Source.Table.empty()) return nullptr;
  TLumbraTableDefs* schema = DatabaseTableDefs(FDatabase);
  if (!schema) return nullptr;
  if (Source.Database.empty()) {
    bool ambiguous = false;
    TLumbraTableDef* t = ResolveSourceTable(Source.Table, ambiguous);
    return ambiguous ? nullptr : t;
  }
  const bool main = platform::SameText(Source.Database, "main");
  const bool temp = platform::SameText(Source.Database, "temp");
  for (int i = 0; i < schema->Count(); ++i) {
    TLumbraTableDef* t = schema->Items(i);
    if (!platform::SameText(t->TableName(), Source.Table)) continue;
    if (t->Attached() ? platform::SameText(t->AttachedDatabase()->AliasName(), Source.Database)
                      : (main && !t->Temporary()) || (temp && t->Temporary()))
      return t;
  }
  return nullptr;
}

// Puts the rowid of every table instance the result columns come from after
// the result columns, so that no column changes its position (ORDER BY 2,
// GROUP BY 1 keep naming the same column):
//  1. the SELECT section is the original one again. A statement whose rows
//     do not stand for rows of its tables (DISTINCT, GROUP BY, HAVING, an
//     aggregate, a compound SELECT, a query in parentheses) gets no rowid
//     column and offers no write operation;
//  2. the statement is prepared and each result column's source table read;
//     a column without one (an expression, a constant, a sub-select) means
//     no rowid columns at all;
//  3. each column is tied to the FROM source it comes from: by its
//     qualifier (alias or table), by the position a star gives it, or, for a
//     table named once in FROM (and nothing there that could hide another
//     copy of it, such as a view or a sub-select), that one. A column whose
//     source cannot be told is read-only;
//  4. ", ref._Rowid_" per source (its alias, else its name as written) goes
//     at the end of the SELECT section; a table with a column of that name
//     gets RowId or Oid instead;
//  5. the new text is prepared once: when it does not prepare (a table
//     WITHOUT ROWID) the SELECT stays as it was, without rowid columns, and
//     the statement offers no write operation.
// The handle is released at the end in every case.
void TLumbraSelectStmt::InsertRowIdColumns() {
  FPrimaryKeyCount = 0;
  FRowIdSources.clear();
  FColumnInstances.clear();
  ClearSchema();
  UnPrepare();
  FSQLSections.ReplaceSectionTextFromSQLSections(&FOriginalSQLSections, "SELECT");
  if (!FDatabase) return;
  TLumbraEngine& engine = FDatabase->GetEngine();
  struct Release {
    TLumbraSelectStmt& S;
    ~Release() {
      try {
        S.TLumbraSQLStmt::UnPrepare();
      } catch (...) {
      }
    }
  } release{*this};

  const TLumbraSelectShape shape = AnalyzeSelect(FOriginalSQLText);
  if (!shape.RowsAreTableRows()) {
    FWriteBlocked = true;
    return;
  }
  engine.PrepareStmt(FStmtHandle.Slot(), SQL(), kRaise);
  const int columns = ColumnCount();
  std::vector<std::string> tables;
  for (int i = 0; i < columns; ++i) {
    const void* name = sqlite3_column_table_name16(FStmtHandle, i);
    if (!name) {
      FPrimaryKeyStmt.clear();
      return;
    }
    tables.push_back(ColumnText16(name));
  }
  if (columns == 0) return;

  // The FROM sources: their schema tables, and whether one of them could
  // hold another copy of a table (a view, a sub-select, a table function).
  const std::vector<TLumbraFromSource>& from = shape.From;
  std::vector<TLumbraTableDef*> schemaOf;
  bool opaque = false;
  for (const TLumbraFromSource& f : from) {
    schemaOf.push_back(SchemaTableOf(f));
    opaque = opaque || !schemaOf.back();
  }
  auto byQualifier = [&](const std::vector<std::string>& Q) -> int {
    int found = -1;
    for (std::size_t k = 0; k < from.size(); ++k) {
      const TLumbraFromSource& f = from[k];
      bool hit = false;
      if (Q.size() == 1) {
        hit = platform::SameText(f.RefName(), Q[0]);
      } else if (Q.size() == 2) {
        hit = f.Alias.empty() && platform::SameText(f.Table, Q[1]) &&
              (platform::SameText(f.Database, Q[0]) ||
               (f.Database.empty() && schemaOf[k] && !schemaOf[k]->Attached() &&
                platform::SameText(Q[0], schemaOf[k]->Temporary() ? "temp" : "main")));
      }
      if (!hit) continue;
      if (found >= 0) return -1;
      found = static_cast<int>(k);
    }
    return found;
  };

  // What each result item says about the source of its columns: a source,
  // kUnqualified for a bare column name, kUnknown otherwise.
  constexpr int kUnqualified = -1, kUnknown = -2;
  std::vector<int> viaItem;
  bool mapped = true;
  for (const TLumbraSelectItem& item : shape.Items) {
    switch (item.Kind) {
      case TLumbraSelectItem::ikStar:
        if (shape.NaturalOrUsing) mapped = false;
        for (std::size_t k = 0; mapped && k < from.size(); ++k) {
          if (!schemaOf[k]) {
            mapped = false;
            break;
          }
          viaItem.insert(viaItem.end(), static_cast<std::size_t>(StarColumns(*schemaOf[k])), static_cast<int>(k));
        }
        break;
      case TLumbraSelectItem::ikQualifiedStar: {
        const int k = byQualifier(item.Qualifier);
        if (k < 0 || !schemaOf[static_cast<std::size_t>(k)]) {
          mapped = false;
          break;
        }
        viaItem.insert(viaItem.end(), static_cast<std::size_t>(StarColumns(*schemaOf[static_cast<std::size_t>(k)])), k);
        break;
      }
      case TLumbraSelectItem::ikColumn: {
        const int k = item.Qualifier.empty() ? kUnqualified : byQualifier(item.Qualifier);
        viaItem.push_back(item.Qualifier.empty() ? kUnqualified : (k >= 0 ? k : kUnknown));
        break;
      }
      case TLumbraSelectItem::ikExpression:
        viaItem.push_back(kUnknown);
        break;
    }
    if (!mapped) break;
  }
  if (static_cast<int>(viaItem.size()) != columns) mapped = false;

  std::vector<int> columnSource(static_cast<std::size_t>(columns), -1);
  for (int i = 0; i < columns; ++i) {
    const std::string& table = tables[static_cast<std::size_t>(i)];
    int only = -1, count = 0;
    for (std::size_t k = 0; k < from.size(); ++k)
      if (schemaOf[k] && platform::SameText(from[k].Table, table)) {
        only = static_cast<int>(k);
        ++count;
      }
    const int single = !opaque && count == 1 ? only : -1;
    int source = single;
    if (mapped) {
      const int v = viaItem[static_cast<std::size_t>(i)];
      if (v >= 0)
        source =
            platform::SameText(from[static_cast<std::size_t>(v)].Table, table) && schemaOf[static_cast<std::size_t>(v)]
                ? v
                : -1;
      else if (v == kUnknown)
        source = -1;
    }
    columnSource[static_cast<std::size_t>(i)] = source;
  }

  // One rowid column per source, in the order the columns name them.
  std::vector<int> sources;
  std::string pieces;
  FColumnInstances.assign(static_cast<std::size_t>(columns), -1);
  for (int i = 0; i < columns; ++i) {
    const int source = columnSource[static_cast<std::size_t>(i)];
    if (source < 0) continue;
    int instance = -1;
    for (std::size_t k = 0; k < sources.size(); ++k)
      if (sources[k] == source) instance = static_cast<int>(k);
    if (instance < 0) {
      TLumbraTableDef* schema = schemaOf[static_cast<std::size_t>(source)];
      std::string rowIdName;
      for (const char* candidate : {"_Rowid_", "RowId", "Oid"})
        if (!HidesName(*schema, candidate)) {
          rowIdName = candidate;
          break;
        }
      if (rowIdName.empty()) continue;  // every rowid name is a column: read-only
      const bool rowIdTaken = HidesName(*schema, "RowId");
      const TLumbraFromSource& f = from[static_cast<std::size_t>(source)];
      std::string ref;
      if (!f.Alias.empty()) {
        ref = f.Alias;
        QuoteNamePart(ref);
      } else {
        ref = f.Table;
        QuoteNamePart(ref);
        if (!f.Database.empty()) {
          std::string db = f.Database;
          QuoteNamePart(db);
          ref = db + "." + ref;
        }
      }
      pieces += ", " + ref + "." + rowIdName;
      instance = static_cast<int>(sources.size());
      sources.push_back(source);
      FRowIdSources.push_back({schema, rowIdTaken ? rowIdName : std::string("RowId")});
    }
    FColumnInstances[static_cast<std::size_t>(i)] = instance;
  }
  if (sources.empty()) {
    FColumnInstances.clear();
    FWriteBlocked = true;
    return;
  }

  const std::string original = FSQLSections.GetSectionText("SELECT");
  FPrimaryKeyStmt = pieces;
  FSQLSections.SetSectionText("SELECT", original + pieces);
  bool fits = false;
  try {
    UnPrepare();
    fits = engine.PrepareStmt(FStmtHandle.Slot(), SQL(), kSilentAbort);
  } catch (const platform::EAbort&) {
  }
  if (!fits || ColumnCount() != columns + static_cast<int>(sources.size())) {
    FSQLSections.SetSectionText("SELECT", original);
    FPrimaryKeyStmt.clear();
    FRowIdSources.clear();
    FColumnInstances.clear();
    FWriteBlocked = true;
    return;
  }
  FPrimaryKeyCount = static_cast<int>(sources.size());
}

// Prepares the current text (kept prepared: the dataset reads its column
// count from it) and gives every visible result column a field definition:
// tied to its schema field when SQLite names its source table and column,
// else under the "RecordsetSchema" table definition. With rowid columns,
// each table instance has its own table definition, in the order of the
// rowid columns. Then the binders, and aoRead.
void TLumbraSelectStmt::BuildSchema() {
  ClearSchema();
  UnPrepare();
  if (!FDatabase) return;
  FDatabase->GetEngine().PrepareStmt(FStmtHandle.Slot(), SQL(), kRaise);
  for (const TRowIdSource& source : FRowIdSources) {
    auto created = std::make_unique<TLumbraSelectStmtTableDef>(&FTableDefs);
    created->Assign(*source.Schema, source.Schema->AttachedDatabase());
    created->SetRowIdName(source.RowIdName);
    FTableDefs.Add(std::move(created));
  }
  const int visible = ColumnCount() - FPrimaryKeyCount;
  for (int i = 0; i < visible; ++i) {
    const void* table = sqlite3_column_table_name16(FStmtHandle, i);
    const void* column = sqlite3_column_origin_name16(FStmtHandle, i);
    if (table && column)
      AddTableFieldDef(ColumnText16(table), ColumnText16(column), i);
    else
      AddRecordsetSchemaFieldDef(i);
  }
  AssignBindValues();
  FAvailableOperations.Include(aoRead);
}

// SQLite names a column's source table by its bare name. Several databases
// (main, temp, attached) may hold a table of that name; then the statement's
// own references to the name decide: each reference ("aux"."T", main.T, or a
// bare T, which SQLite looks up in temp, then main, then the attached
// databases in order) points at one of them. When they all point at the same
// table it is the source; otherwise (or when the name is not referenced, as
// through a view) the source cannot be told apart.
TLumbraTableDef* TLumbraSelectStmt::ResolveSourceTable(const std::string& Table, bool& Ambiguous) {
  Ambiguous = false;
  TLumbraTableDefs* schema = DatabaseTableDefs(FDatabase);
  if (!schema) return nullptr;
  std::vector<TLumbraTableDef*> candidates;
  // SQLite names the source table as the schema holds it: only tables of
  // that very name are candidates ("Äbc" is not "äbc").
  for (int i = 0; i < schema->Count(); ++i)
    if (schema->Items(i)->TableName() == Table) candidates.push_back(schema->Items(i));
  if (candidates.size() <= 1) return candidates.empty() ? nullptr : candidates.front();

  auto byQualifier = [&](const std::string& Qualifier) -> TLumbraTableDef* {
    if (Qualifier.empty()) {
      for (int pass = 0; pass < 3; ++pass)
        for (TLumbraTableDef* t : candidates) {
          const bool hit = pass == 0   ? !t->Attached() && t->Temporary()
                           : pass == 1 ? !t->Attached() && !t->Temporary()
                                       : t->Attached();
          if (hit) return t;
        }
      return nullptr;
    }
    for (TLumbraTableDef* t : candidates) {
      if (t->Attached() ? platform::SameText(t->AttachedDatabase()->AliasName(), Qualifier)
                        : platform::SameText(Qualifier, t->Temporary() ? "temp" : "main"))
        return t;
    }
    return nullptr;
  };

  TLumbraTableDef* source = nullptr;
  for (const std::vector<std::string>& names : NameSequences(SQL())) {
    for (std::size_t p = 0; p < names.size(); ++p) {
      if (!SchemaSameName(names[p], Table)) continue;
      // T as the last part names the table; as an earlier part (T.col) it
      // qualifies a column and counts only with its database (aux.T.col).
      if (p + 1 < names.size() && p == 0) continue;
      TLumbraTableDef* t = byQualifier(p > 0 ? names[p - 1] : std::string());
      if (!t) continue;  // a table alias or another object of that name
      if (source && source != t) {
        Ambiguous = true;
        return nullptr;
      }
      source = t;
    }
  }
  if (!source) Ambiguous = true;
  return source;
}

// Ties result column RecordFieldIndex to the schema field Table.Column: the
// statement's table definition of that table (made from the schema table on
// first use) gets a copy of the schema field. Nothing when the table or the
// field is not in the schema (the dataset then reports the missing column).
// A column whose table cannot be told apart from a same-named table of
// another database goes to "RecordsetSchema" instead, typed like the schema
// field when all those tables agree on its type.
void TLumbraSelectStmt::AddTableFieldDef(const std::string& Table, const std::string& Column, int RecordFieldIndex) {
  if (FPrimaryKeyCount > 0 && RecordFieldIndex < static_cast<int>(FColumnInstances.size())) {
    // With rowid columns: the column's own table instance, or, when its
    // instance is not known, a definition that is never written.
    const int instance = FColumnInstances[static_cast<std::size_t>(RecordFieldIndex)];
    TLumbraSelectStmtTableDef* tableDef = nullptr;
    const TLumbraTableDef* schemaTable = nullptr;
    if (instance >= 0) {
      tableDef = FTableDefs.Items(instance);
      schemaTable = FRowIdSources[static_cast<std::size_t>(instance)].Schema;
    } else {
      bool ambiguous = false;
      TLumbraTableDef* t = ResolveSourceTable(Table, ambiguous);
      if (t && !ambiguous) {
        schemaTable = t;
        tableDef = UnwrittenTableDef(*t);
      }
    }
    if (tableDef && schemaTable && IsUnnamedRowid(*schemaTable, Column, RecordFieldIndex)) {
      AddUnwrittenRowidFieldDef(*schemaTable, RecordFieldIndex);
      return;
    }
    if (tableDef && schemaTable) {
      const TLumbraTableFieldDef* schemaField = schemaTable->FieldDefs().FindFieldDef(Table + "." + Column);
      if (!schemaField) return;
      TLumbraSelectStmtFieldDef* f =
          AddSchemaField(*tableDef, FFieldDefs, *schemaField, FStmtHandle, RecordFieldIndex, FDatabase);
      f->SetReadOnly(instance < 0);
      if (f->AutoInc() && instance >= 0) FAutoIncFieldDefs.Add(f);
      return;
    }
  }
  bool ambiguous = false;
  TLumbraTableDef* schemaTable = ResolveSourceTable(Table, ambiguous);
  if (ambiguous) {
    TLumbraTableDefs* schema = DatabaseTableDefs(FDatabase);
    const TLumbraTableFieldDef* model = nullptr;
    bool agree = true;
    for (int i = 0; schema && i < schema->Count(); ++i) {
      TLumbraTableDef* t = schema->Items(i);
      if (t->TableName() != Table) continue;
      const TLumbraTableFieldDef* f = t->FieldDefs().FindFieldDef(Table + "." + Column);
      if (!f) continue;
      if (!model)
        model = f;
      else
        agree = agree && f->DataType() == model->DataType() && f->Size() == model->Size();
    }
    AddRecordsetSchemaFieldDef(RecordFieldIndex);
    if (model && agree) {
      TLumbraSelectStmtFieldDef* f = FFieldDefs.Items(FFieldDefs.Count() - 1);
      const std::string name = f->FieldName();
      f->Assign(*model);
      f->SetFieldName(name);
      f->SetAutoInc(false);
      TypeByAffinity(*f, FStmtHandle, RecordFieldIndex, FDatabase);
      TypeAsStored(FDatabase, *f);
    }
    return;
  }
  if (!schemaTable) return;
  if (IsUnnamedRowid(*schemaTable, Column, RecordFieldIndex)) {
    AddUnwrittenRowidFieldDef(*schemaTable, RecordFieldIndex);
    return;
  }

  TLumbraSelectStmtTableDef* tableDef = FTableDefs.FindTable(schemaTable->TableFullName());
  if (!tableDef) {
    auto created = std::make_unique<TLumbraSelectStmtTableDef>(&FTableDefs);
    created->Assign(*schemaTable, schemaTable->AttachedDatabase());
    tableDef = created.get();
    FTableDefs.Add(std::move(created));
  }
  // SQLite names the origin column exactly as the schema holds it.
  const TLumbraTableFieldDef* schemaField = nullptr;
  const TLumbraTableFieldDefs& schemaFields = schemaTable->FieldDefs();
  for (int i = 0; i < schemaFields.Count() && !schemaField; ++i)
    if (schemaFields.Items(i)->FieldName() == Column) schemaField = schemaFields.Items(i);
  if (!schemaField) schemaField = schemaFields.FindFieldDef(Table + "." + Column);
  if (!schemaField) return;

  TLumbraSelectStmtFieldDef* f =
      AddSchemaField(*tableDef, FFieldDefs, *schemaField, FStmtHandle, RecordFieldIndex, FDatabase);
  if (f->AutoInc()) FAutoIncFieldDefs.Add(f);
}

TLumbraSelectStmtTableDef* TLumbraSelectStmt::UnwrittenTableDef(const TLumbraTableDef& Table) {
  for (int i = FPrimaryKeyCount; i < FTableDefs.Count(); ++i)
    if (!FTableDefs.Items(i)->Writable() &&
        platform::SameText(FTableDefs.Items(i)->TableFullName(), Table.TableFullName()))
      return FTableDefs.Items(i);
  auto created = std::make_unique<TLumbraSelectStmtTableDef>(&FTableDefs);
  created->Assign(Table, Table.AttachedDatabase());
  created->SetWritable(false);
  TLumbraSelectStmtTableDef* t = created.get();
  FTableDefs.Add(std::move(created));
  return t;
}

bool TLumbraSelectStmt::IsUnnamedRowid(const TLumbraTableDef& Table, const std::string& Column,
                                       int RecordFieldIndex) const {
  // SQLite names the origin of a table's rowid "rowid", whatever name the
  // statement used for it (rowid, oid, _rowid_), unless the table has an
  // INTEGER PRIMARY KEY, whose own name it gives.
  if (Column != "rowid") return false;
  const TLumbraTableFieldDefs& fields = Table.FieldDefs();
  const TLumbraTableFieldDef* named = nullptr;
  for (int i = 0; i < fields.Count() && !named; ++i)
    if (platform::SameText(fields.Items(i)->FieldName(), Column)) named = fields.Items(i);
  // No column of that name: the schema's own rowid field, when the table has
  // one, stands for it; a table with a column named oid or _rowid_ has none.
  if (!named) return true;
  // The schema's own rowid field, or the INTEGER PRIMARY KEY: the rowid itself.
  if (named == fields.Items(fields.Count() - 1) && IsRowidField(Table, fields.Count() - 1)) return false;
  if (named->PrimaryKey() && named->AutoInc()) return false;
  // A column named rowid: SQLite declares the table's rowid "INTEGER", the
  // column keeps its own declared type. A column declared INTEGER cannot be
  // told from the rowid: its value is shown and not written.
  const char* declared = FStmtHandle ? sqlite3_column_decltype(FStmtHandle, RecordFieldIndex) : nullptr;
  return declared && std::string(declared) == "INTEGER";
}

void TLumbraSelectStmt::AddUnwrittenRowidFieldDef(const TLumbraTableDef& Table, int RecordFieldIndex) {
  TLumbraSelectStmtTableDef* table = UnwrittenTableDef(Table);
  auto field = std::make_unique<TLumbraSelectStmtFieldDef>(&table->FieldDefs());
  std::string name = ColumnText16(sqlite3_column_name16(FStmtHandle, RecordFieldIndex));
  UnquoteString(name, true);
  field->SetFieldName(name);
  field->SetNativeDataType("INTEGER");
  field->SetNativeDataTypeCode(SQLITE_INTEGER);
  field->StoreDataType(ftLargeint);
  field->SetPrimaryKey(false);
  field->SetRecordFieldIndex(RecordFieldIndex);
  field->SetReadOnly(true);
  TLumbraSelectStmtFieldDef* f = field.get();
  table->FieldDefs().Add(std::move(field));
  FFieldDefs.Add(f);
}

TLumbraSelectStmtTableDef& TLumbraSelectStmt::RecordsetSchemaTableDef() {
  if (TLumbraSelectStmtTableDef* t = FTableDefs.FindTable(RecordsetSchemaTableName)) return *t;
  auto created = std::make_unique<TLumbraSelectStmtTableDef>(&FTableDefs);
  created->SetTableName(RecordsetSchemaTableName);
  created->SetCanModify(false);
  TLumbraSelectStmtTableDef& t = *created;
  FTableDefs.Add(std::move(created));
  return t;
}

// A column without a table of the schema: named after the result column
// (quotes removed) and typed by SQLite's storage class, which is NULL before
// the first step, so such fields are ftString of size 50. Its table offers no
// write operation, and neither does the statement.
void TLumbraSelectStmt::AddRecordsetSchemaFieldDef(int Index) {
  TLumbraSelectStmtTableDef& table = RecordsetSchemaTableDef();
  FWriteBlocked = true;
  auto field = std::make_unique<TLumbraSelectStmtFieldDef>(&table.FieldDefs());
  std::string name = ColumnText16(sqlite3_column_name16(FStmtHandle, Index));
  UnquoteString(name, true);
  field->SetFieldName(name);
  const int code = sqlite3_column_type(FStmtHandle, Index);
  field->SetNativeDataTypeCode(code);
  switch (code) {
    case SQLITE_INTEGER:
      field->StoreDataType(ftLargeint);
      break;
    case SQLITE_FLOAT:
      field->StoreDataType(ftFloat);
      break;
    case SQLITE_BLOB:
      field->StoreDataType(ftBlob);
      break;
    default:
      field->StoreDataType(ftString);
      field->SetSize(50);
      break;
  }
  field->SetPrimaryKey(false);
  field->SetRecordFieldIndex(Index);
  TLumbraSelectStmtFieldDef* f = field.get();
  table.FieldDefs().Add(std::move(field));
  FFieldDefs.Add(f);
}

void TLumbraSelectStmt::ClearSchema() {
  FPrimaryKeyStmt.clear();
  FAutoIncFieldDefs.Clear();
  FFieldDefs.Clear();
  for (int i = 0; i < FTableDefs.Count(); ++i) FTableDefs.Items(i)->UnprepareSQLStmts();
  FAvailableOperations = {};
  FReplacedRowsPending = false;
  FTableDefs.ClearAndFreeItems();
}

// Write path: the binders and the INSERT, UPDATE and DELETE of each table
// definition are in LumbraWriteStmts.cpp.

}  // namespace lumbra
