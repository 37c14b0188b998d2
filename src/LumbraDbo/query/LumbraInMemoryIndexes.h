// The in-memory indexes of a dataset: per field, the records of the visible
// list in ascending order of that field, built when first needed and dropped
// after every edit. The dataset owns one set; its sort and the filters'
// narrowed scan (GetIndexedFilter) use them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LumbraDbo/query/LumbraRecordSort.h"
#include "LumbraUtils.h"

namespace lumbra {

namespace platform {
class TField;
}

class TLumbraDataset;
class TLumbraInMemoryIndexes;

// The comparison operators of filter expressions. Ordinals are fixed.
enum TLumbraFilterComparisonOperators : std::uint8_t {
  CmpUnknown,
  CmpEqual,
  CmpNotEqual,
  CmpGreater,
  CmpGreateOrEqual,
  CmpLesserOrEqual,
  CmpLesser,
  CmpNull,
  CmpNotNull
};

// What the index choice reads of a field filter: its field, its expressions'
// count and their operators. The field filters implement it.
// Reports (level 3, through the dataset's database) and raises "Requested
// filter not found": the answer of a field-name lookup of the dataset's
// filters and indexes that names no field of theirs.
[[noreturn]] void RaiseNoEntryForFieldName(const TLumbraDataset* Dataset);

class TLumbraIndexableFilter {
 public:
  virtual platform::TField* FilterField() const = 0;
  virtual int FilterExpressionCount() const = 0;
  virtual TLumbraFilterComparisonOperators FilterExpressionOperator(int Index) const = 0;

 protected:
  ~TLumbraIndexableFilter() = default;
};

class TLumbraInMemoryIndex {
 public:
  TLumbraInMemoryIndex(TLumbraInMemoryIndexes* Indexes, platform::TField* Field);
  ~TLumbraInMemoryIndex();
  TLumbraInMemoryIndex(const TLumbraInMemoryIndex&) = delete;
  TLumbraInMemoryIndex& operator=(const TLumbraInMemoryIndex&) = delete;

  platform::TField* Field() const { return FField; }
  bool Indexed() const { return FIndexed; }
  // A change is stored; on an active dataset true builds the index and false
  // empties it.
  void SetIndexed(bool Value);
  // Stores the flag only.
  void SetIndexedFlag(bool Value) { FIndexed = Value; }
  // Holds exactly the records of the visible list (as many as it has).
  bool Current() const;
  // Nothing when current; else the visible list, in its order, sorted
  // ascending by the field (null values first).
  void BuildIndex();
  void ClearIndex();
  // The records in ascending order of the field (empty when not built).
  const std::vector<std::uint8_t*>& IndexedRecords() const { return FIndexedRecords; }
  // Changes whenever the index is built, given an order or emptied (unique
  // among all indexes), so that a user can tell its copies are current.
  std::uint64_t Generation() const { return FGeneration; }
  const TLumbraInMemoryIndexInfos& IndexInfos() const { return FIndexInfos; }
  // Takes Records (Count, sorted by this field: ascending, or, with
  // Ascending false, null values first and the others descending) as its
  // order; the index becomes current.
  void Assign(std::uint8_t* const* Records, int Count, bool Ascending);
  // Writes its order into Records (Count entries, Count = its size): as it
  // is, or with Ascending false the values descending, null values still
  // first.
  void CopyTo(std::uint8_t** Records, bool Ascending) const;

 private:
  TLumbraInMemoryIndexes* FIndexes;
  platform::TField* FField;
  bool FIndexed = false;
  TLumbraInMemoryIndexInfos FIndexInfos;
  std::vector<std::uint8_t*> FIndexedRecords;
  std::uint64_t FGeneration = 0;
};

class TLumbraInMemoryIndexes : public TLumbraObjectListOf<TLumbraInMemoryIndex> {
 public:
  explicit TLumbraInMemoryIndexes(TLumbraDataset* Dataset);
  ~TLumbraInMemoryIndexes() override;

  TLumbraDataset* Dataset() const { return FDataset; }
  // Destroys the indexes and makes one per field of the dataset, each at its
  // field's Tag; with the dataset's Indexed on, the fields named in its
  // IndexedBy are flagged (built when first used).
  void InitIndexes();
  // Destroys every index (the dataset closes).
  void DestroyIndexes();
  void BuildIndexes();
  // After every posted insert or update and every delete: costs nothing
  // while no index is built.
  void ClearIndexes() {
    if (FAnyBuilt) ClearBuiltIndexes();
  }
  // The index of the field (at its Tag); null when there is none.
  TLumbraInMemoryIndex* IndexByField(const platform::TField* Value) const;
  // Not case-sensitive; an unknown name raises "Requested filter not found".
  TLumbraInMemoryIndex* IndexByFieldName(const std::string& Value) const;
  // The filter of Filters whose index narrows a scan, or null: only with the
  // dataset's Indexed on; field types tried by groups (32-bit integers and
  // dates, 64-bit integers, floats, 8-bit texts, wide texts); in a group the
  // first filter whose index is flagged or current; taken only with exactly
  // one expression of =, >, >=, <= or <, its index then built.
  TLumbraIndexableFilter* GetIndexedFilter(const std::vector<TLumbraIndexableFilter*>& Filters);

  // For the indexes: an index was filled.
  void NoteBuilt() { FAnyBuilt = true; }

 private:
  void ClearBuiltIndexes();

  TLumbraDataset* FDataset;
  bool FAnyBuilt = false;
};

}  // namespace lumbra
