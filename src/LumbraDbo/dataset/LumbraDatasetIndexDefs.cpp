// LumbraDatasetIndexDefs.cpp — the dataset's list of its table's indexes and
// the drop and rebuild of one index.
#include "LumbraDbo/dataset/LumbraDatasetIndexDefs.h"

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraSchemaBase.h"
#include "LumbraDbo/sqltext/LumbraSqlText.h"
#include "LumbraErrorLang.h"
#include "platform/Format.h"
#include "platform/db/DbCommon.h"

namespace lumbra {

// Keeps the owning dataset so that Database() and RefreshFromCache can reach the dataset and its
// database.
TLumbraDatasetIndexDefs::TLumbraDatasetIndexDefs(TLumbraDataset* Dataset)
    : TLumbraObjectListOf<TLumbraDatabaseIndex>(false), FDataset(Dataset) {}

// FDataset is cleared after Clear, so Database() answers null from then on.
TLumbraDatasetIndexDefs::~TLumbraDatasetIndexDefs() {
  Clear();
  FDataset = nullptr;
}

TLumbraDatabase* TLumbraDatasetIndexDefs::Database() const { return FDataset ? FDataset->Database() : nullptr; }

// The list is emptied first, so a dataset with no name or no database is left with no indexes; the
// items added are the database's own index pointers.
void TLumbraDatasetIndexDefs::RefreshFromCache() {
  Clear();
  if (!FDataset || FDataset->DatasetName().empty()) return;
  TLumbraDatabase* db = FDataset->Database();
  if (!db) return;
  const TLumbraDatabaseIndexDefs& indexes = db->IndexDefs();
  for (int i = 0; i < indexes.Count(); ++i) {
    TLumbraDatabaseIndex* index = indexes.Items(i);
    if (SchemaSameText(index->TableName(), FDataset->DatasetName())) Add(index);
  }
}

std::string TLumbraDatasetIndex::IndexSqlName() const {
  // Names read from a file's schema may hold any character; a plain one is
  // written as it is.
  return IsValidIndexName(FIndexName) ? FIndexName : QuoteIdentifier(FIndexName);
}

// The same error, naming the index, is raised whether the index definitions list, its dataset or
// the dataset's database is missing.
TLumbraDatabase& TLumbraDatasetIndex::StatementDatabase() const {
  TLumbraDatabase* db = FIndexDefs ? FIndexDefs->Database() : nullptr;
  if (!db) platform::DatabaseError(platform::Format(LumbraMsg(msgDatasetIndexNoDatabase), {FIndexName}));
  return *db;
}

// The refresh runs only when the statement returns. It replaces the database's index objects, this
// index's entry among them.
void TLumbraDatasetIndex::DeleteIndex() {
  TLumbraDatabase& db = StatementDatabase();
  db.GetEngine().ExecSQL("Drop index " + IndexSqlName());
  db.IndexDefs().Refresh();
}

// A rebuild leaves the schema as it was, so no refresh follows.
void TLumbraDatasetIndex::Reindex() { StatementDatabase().GetEngine().ExecSQL("Reindex " + IndexSqlName()); }

}  // namespace lumbra
