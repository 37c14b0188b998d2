// A dataset's index definitions: the database's schema indexes that belong to
// the dataset's table (TLumbraDatasetIndexDefs, refilled whenever the
// database re-reads its indexes), and TLumbraDatasetIndex, an index a caller
// describes for the dataset's table to create, drop or rebuild through SQL.
// Used by the dataset and the database's index refresh.
#pragma once

#include <string>

#include "LumbraDbo/schema/LumbraIndexDefs.h"
#include "LumbraUtils.h"

namespace lumbra {

class TLumbraDatabase;
class TLumbraDataset;

// Refers to the database's own index objects, never owns them: a refresh of
// the database's indexes destroys those objects and refills this list at
// once, so an item read from here lives until the next index refresh.
class TLumbraDatasetIndexDefs : public TLumbraObjectListOf<TLumbraDatabaseIndex> {
 public:
  // Dataset: the owner (not owned).
  explicit TLumbraDatasetIndexDefs(TLumbraDataset* Dataset);
  // Empties the list; the indexes stay the database's.
  ~TLumbraDatasetIndexDefs() override;

  TLumbraDataset* Dataset() const { return FDataset; }
  // The dataset's database; null when it has none.
  TLumbraDatabase* Database() const;
  // Empties the list, then, when the dataset's DatasetName is not empty,
  // takes every index of the database's IndexDefs whose TableName equals it
  // without regard to case, in the database's order.
  void RefreshFromCache();

 private:
  TLumbraDataset* FDataset;  // owner, not owned
};

class TLumbraDatasetIndex : public TLumbraIndex {
 public:
  // IndexDefs: the dataset's index definitions, through which the index
  // reaches the dataset and its database (not owned).
  explicit TLumbraDatasetIndex(TLumbraDatasetIndexDefs* IndexDefs) : FIndexDefs(IndexDefs) {}

  TLumbraDatasetIndexDefs* IndexDefs() const { return FIndexDefs; }
  // "Drop index <name>", then the database's index refresh (which refills
  // every dataset's index definitions). A failing statement raises through
  // the engine and nothing is refreshed.
  void DeleteIndex();
  // "Reindex <name>"; nothing is refreshed.
  void Reindex();
  // The index name as it is written into those statements: as it is when it
  // is a plain identifier (a letter or "_", then letters, digits or "_"),
  // else as a double-quoted identifier with its quotes doubled.
  std::string IndexSqlName() const;

 private:
  // The database the statements run on; raises (65232) when there is none.
  TLumbraDatabase& StatementDatabase() const;

  TLumbraDatasetIndexDefs* FIndexDefs;  // not owned
};

}  // namespace lumbra
