// LumbraIndexDefs.cpp — index lookups, the CREATE INDEX text, and the index
// operations with their refreshes.
#include "LumbraDbo/schema/LumbraIndexDefs.h"

#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraSchemaBase.h"
#include "LumbraDbo/schema/LumbraSchemaHost.h"
#include "LumbraDbo/schema/LumbraTranslator.h"
#include "LumbraDbo/sqltext/LumbraSqlText.h"
#include "LumbraErrorLang.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace lumbra {

namespace {

bool IsIdentifierStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentifierChar(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

bool TLumbraIndex::IsValidIndexName(const std::string& Value) {
  if (Value.empty() || !IsIdentifierStart(Value[0])) return false;
  for (const char c : Value)
    if (!IsIdentifierChar(c)) return false;
  return true;
}

// ---- columns ----

void TLumbraIndexColumns::Assign(const TLumbraIndexColumns& Source) {
  ClearAndFreeItems();
  AddColumns(Source);
}

void TLumbraIndexColumns::AddColumns(const TLumbraIndexColumns& Source) {
  for (int i = 0; i < Source.Count(); ++i) {
    auto column = std::make_unique<TLumbraIndexColumn>();
    column->Assign(*Source.Items(i));
    Add(std::move(column));
  }
}

TLumbraIndexColumn* TLumbraIndexColumns::FindColumn(const std::string& Value) const {
  for (int i = 0; i < Count(); ++i)
    if (SchemaSameText(Items(i)->ColumnName, Value)) return Items(i);
  return nullptr;
}

TLumbraIndexColumn* TLumbraIndexColumns::ColumnByName(const std::string& Value) const {
  TLumbraIndexColumn* column = FindColumn(Value);
  if (!column) RaiseSchemaLookupError(LumbraMsg(msgIndexDefsIndexByName), nullptr);
  return column;
}

// ---- one index ----

void TLumbraIndex::SetFIndexName(const std::string& Value) {
  if (!IsValidIndexName(Value)) throw platform::Exception(platform::Format(LumbraMsg(msgIndexSetIndexName), {Value}));
  FIndexName = Value;
}

std::string TLumbraIndex::IndexFullName() const { return SchemaFullName(FAttachedDatabase, FIndexName); }

void TLumbraIndex::Assign(const TLumbraIndex& Source, TLumbraDatabaseAttached* AttachedDatabase) {
  FAttachedDatabase = AttachedDatabase;
  FTableName = Source.FTableName;
  FIndexName = Source.FIndexName;
  FOverwriteIfExists = Source.FOverwriteIfExists;
  FSql = Source.FSql;
  FUnique = Source.FUnique;
  FColumns.Assign(Source.FColumns);
}

void TLumbraDatabaseIndex::DeleteIndex() {
  if (FIndexDefs) FIndexDefs->Exec("DROP INDEX " + SchemaSqlName(FAttachedDatabase, FIndexName) + ";");
}

void TLumbraDatabaseIndex::Reindex() {
  if (FIndexDefs) FIndexDefs->Exec("REINDEX " + SchemaSqlName(FAttachedDatabase, FIndexName));
}

// ---- the collection ----

TLumbraDatabaseIndex* TLumbraDatabaseIndexDefs::FindIndex(const std::string& Value) const {
  return FindNamed<&TLumbraDatabaseIndex::IndexName, &TLumbraDatabaseIndex::IndexFullName>(Value);
}

TLumbraDatabaseIndex* TLumbraDatabaseIndexDefs::IndexByName(const std::string& Value) const {
  return FoundOrRaise(FindIndex(Value), msgIndexDefsIndexByName);
}

void TLumbraDatabaseIndexDefs::CreateIndex(const std::string& Sql) {
  Exec(Sql);
  Refresh();
}

void TLumbraDatabaseIndexDefs::CreateIndex(const TLumbraIndex& Index) {
  // The index of an attached database is created in that database; the
  // table after ON is always a bare name (SQLite looks it up there).
  std::string sql = Index.Unique() ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
  sql += SchemaSqlName(Index.AttachedDatabase(), Index.IndexName());
  sql += " ON ";
  sql += QuoteIdentifier(Index.TableName());
  sql += " (";
  const TLumbraIndexColumns& columns = Index.Columns();
  for (int i = 0; i < columns.Count(); ++i) {
    if (i > 0) sql += ", ";
    sql += QuoteIdentifier(columns.Items(i)->ColumnName);
    sql += columns.Items(i)->Direction == cidAscending ? " ASC" : " DESC";
  }
  sql += ");";
  Exec(sql);
  Refresh();
}

void TLumbraDatabaseIndexDefs::DeleteIndex(const std::string& IndexName) {
  const TLumbraDatabaseIndex* index = FindIndex(IndexName);
  const std::string name =
      index ? SchemaSqlName(index->AttachedDatabase(), index->IndexName()) : QuoteIdentifier(IndexName);
  Exec("DROP INDEX " + name + ";");
  Refresh();
}

void TLumbraDatabaseIndexDefs::Reindex() { Exec("Reindex Binary"); }

void TLumbraDatabaseIndexDefs::RenameIndex(const std::string& OldIndexName, const std::string& NewIndexName) {
  if (NewIndexName.empty()) return;
  // The new index is described by a copy: the collection's own item keeps
  // its name when the name is refused or the statement fails, and the first
  // refresh below destroys it anyway.
  const TLumbraDatabaseIndex* old = IndexByName(OldIndexName);
  TLumbraDatabaseIndex renamed(nullptr);
  renamed.Assign(*old, old->AttachedDatabase());
  renamed.SetFIndexName(NewIndexName);
  CreateIndex(renamed);
  DeleteIndex(OldIndexName);
  Refresh();
}

void TLumbraDatabaseIndexDefs::Refresh() {
  // The datasets list the items of this collection, which the read destroys
  // first: they are refilled also when the read fails half-way.
  try {
    SchemaRead(FHost, [this](TLumbraTranslator& Translator) { Translator.GetDatabaseIndexDefs(*this); });
  } catch (...) {
    if (TLumbraSchemaHost* host = FHost) host->SchemaRefreshDatasetIndexDefs();
    throw;
  }
  if (TLumbraSchemaHost* host = FHost) host->SchemaRefreshDatasetIndexDefs();
}

}  // namespace lumbra
