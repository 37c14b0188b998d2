// The dataset's sort and in-memory indexes: the Sorted, SortedBy, SortMode,
// Indexed and IndexedBy properties, the in-memory sort applied after every
// fetch, the SQL sort's ORDER BY terms and the upkeep of the index set.
#include <string>
#include <vector>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/query/LumbraInMemoryIndexes.h"
#include "LumbraDbo/query/LumbraRecordSort.h"
#include "LumbraErrorLang.h"
#include "platform/Format.h"
#include "platform/Locale.h"
#include "platform/db/DbCommon.h"
#include "platform/db/Fields.h"

namespace lumbra {

using namespace platform;

// ---------------------------------------------------------------------------
// Properties

void TLumbraDataset::SetSorted(bool Value) {
  if (FSortMode == smSQL && Value != FSorted) FSQLChanges.Include(scOrderBy);
  FSorted = Value;
  if (Value && Active()) Resort();
}

void TLumbraDataset::SetSortedBy(const std::string& Value) {
  if (Value == FSortedBy) return;
  // Checked before anything changes: an unknown name leaves the sort as it
  // was.
  if (FSorted && Active() && !Value.empty()) {
    TLumbraInMemoryIndexInfos keys;
    ReadSortText(*this, nullptr, Value, keys);
  }
  FSortedBy = Value;
  if (!Value.empty()) {
    FSQLChanges.Include(scOrderBy);
  } else {
    if (FSortMode == smSQL && FSorted) FSQLChanges.Include(scOrderBy);  // the SQL sort goes too
    FSorted = false;
    FSortedFields.clear();
  }
  if (FSorted && Active()) Resort();
}

void TLumbraDataset::SetSortMode(TLumbraSortMode Value) {
  if (Value == FSortMode) return;
  FSortMode = Value;
  if (FSorted) FSQLChanges.Include(scOrderBy);
  // SQLite's rows come in the sorted order: calculated and lookup values are
  // computed for the records shown only. Set directly, as the setters refuse
  // changes while open.
  if (Value == smSQL) FCalcDisplayedRecordsOnly = FLookupFieldsDisplayedRecordsOnly = true;
}

void TLumbraDataset::Sort() {
  const bool wasSorted = FSorted;
  try {
    SetSorted(true);
  } catch (...) {
    FSorted = wasSorted;
    throw;
  }
  FSorted = wasSorted;
}

void TLumbraDataset::SetIndexedBy(const std::string& Value) {
  if (Value == FInMemoryIndexedBy) return;
  std::vector<TField*> named;
  if (Active() && !Value.empty()) GetFieldList(named, Value);  // an unknown name changes nothing
  FInMemoryIndexedBy = Value;
  if (Value.empty()) FInMemoryIndexed = false;
  for (TField* f : named)
    if (TLumbraInMemoryIndex* index = FInMemoryIndexes->IndexByField(f)) index->SetIndexed(true);
}

void TLumbraDataset::Index() {
  if (!Active() || FInMemoryIndexedBy.empty()) return;
  std::vector<TField*> named;
  GetFieldList(named, FInMemoryIndexedBy);
  for (TField* f : named)
    if (TLumbraInMemoryIndex* index = FInMemoryIndexes->IndexByField(f)) index->BuildIndex();
}

void TLumbraDataset::ResetSortAndIndexes() {
  FSorted = false;
  FSortedBy.clear();
  FSortedFields.clear();
  FSQLChanges.Exclude(scOrderBy);
  FInMemoryIndexed = false;
  FInMemoryIndexedBy.clear();
}

// ---------------------------------------------------------------------------
// The in-memory sort

void TLumbraDataset::ApplyInMemorySort() {
  if (!FSorted || FSortMode != smDirect) return;
  SortRecords(*FRecordset);
  FSQLChanges.Exclude(scOrderBy);
}

void TLumbraDataset::SortRecords(TLumbraRecordset& Recordset) {
  if (!FSorted || FSortMode != smDirect || !Recordset.Active()) return;
  ReadSortText(*this, &Recordset, FSortedBy, FSortedFields);
  const int count = Recordset.RecordsCount();
  if (count == 0 || FSortedFields.empty()) return;
  for (const TLumbraInMemoryIndexInfo& key : FSortedFields)
    if (key.FieldValueOffset < 0) return;  // a field the cache holds no value for
  if (FDatabase) FDatabase->SetWaitCursor();
  struct Restore {
    TLumbraDatabase* Db;
    ~Restore() {
      if (Db) Db->RestoreCursor();
    }
  } restore{FDatabase};
  std::uint8_t** records = Recordset.VisibleRecords();
  const TLumbraInMemoryIndexInfo& first = FSortedFields.front();
  TLumbraInMemoryIndex* index = FInMemoryIndexes->IndexByField(first.Field);
  if (index && index->Current()) {
    // The index's order, and a sort over that nearly ordered list only
    // when further keys decide between equal values.
    index->CopyTo(records, first.Ascending);
    if (FSortedFields.size() > 1) TLumbraRecordSort(Recordset, FSortedFields).Sort(records, count);
  } else {
    TLumbraRecordSort(Recordset, FSortedFields).Sort(records, count);
    if (index) index->Assign(records, count, first.Ascending);
  }
  Recordset.SetRecordsChanged(false);
}

// smSQL re-queries; smDirect sorts the cache and stays on the current record.
void TLumbraDataset::Resort() {
  if (!Active()) return;
  if (FSortMode == smSQL) {
    FSQLChanges.Include(scOrderBy);
    Refresh();
    return;
  }
  CheckBrowseMode();
  const int pos = ActiveRecordIndex();
  std::uint8_t* current = pos >= 0 && pos < FRecordset->RecordsCount() ? FRecordset->Records(pos) : nullptr;
  ApplyInMemorySort();
  if (current) FRecordset->GotoRecordBuffer(current);
  Resync({});
}

// ---------------------------------------------------------------------------
// The SQL sort

// Each key is written as its column's number in the result, which names
// exactly the value its field shows, whatever the column's name or
// expression, and puts nothing of the sort text itself into the statement.
bool TLumbraDataset::SortOrderBy(std::string& Terms) {
  Terms.clear();
  if (!FSorted || FSortedBy.empty() || FSortMode != smSQL) return true;
  // Not while the open is still making the field definitions and fields:
  // the sort joins the statement at the fetch that follows.
  if (Fields().Count() == 0 || FieldDefs().Count() == 0) return false;
  TLumbraInMemoryIndexInfos keys;
  ReadSortText(*this, nullptr, FSortedBy, keys);
  for (const TLumbraInMemoryIndexInfo& key : keys) {
    const TField* f = key.Field;
    if (f->FieldKind() != fkData || f->FieldNo() < 1 || f->FieldNo() > FieldDefs().Count())
      DatabaseError(Format(LumbraMsg(msgDatasetSortNotAColumn), {f->FieldName()}), this);
    if (!Terms.empty()) Terms += ", ";
    Terms += std::to_string(f->FieldNo());
    if (!key.Ascending) Terms += " DESC";
  }
  FSortedFields = std::move(keys);
  return true;
}

std::string TLumbraDataset::SortOrderByText(const std::string& Terms, const std::string& Own) {
  if (Terms.empty()) return Own;
  constexpr std::string_view keyword = "ORDER BY";
  std::string_view own = Own;
  if (own.size() >= keyword.size() && SameText(own.substr(0, keyword.size()), keyword))
    own.remove_prefix(keyword.size());
  while (!own.empty() && static_cast<unsigned char>(own.front()) <= ' ') own.remove_prefix(1);
  while (!own.empty() && static_cast<unsigned char>(own.back()) <= ' ') own.remove_suffix(1);
  std::string text = "ORDER BY " + Terms;
  if (!own.empty()) text += ", " + std::string(own) + (own.find("--") != std::string_view::npos ? "\n" : "");
  return text;
}

// ---------------------------------------------------------------------------
// The indexes

void TLumbraDataset::PrepareIndexes() {
  if (!FIndexesMade) {
    FInMemoryIndexes->InitIndexes();
    FIndexesMade = true;
    return;
  }
  // Read again: the records the indexes held are gone.
  for (int i = 0; i < FInMemoryIndexes->Count(); ++i)
    if (TLumbraInMemoryIndex* index = FInMemoryIndexes->Items(i)) index->ClearIndex();
}

}  // namespace lumbra
