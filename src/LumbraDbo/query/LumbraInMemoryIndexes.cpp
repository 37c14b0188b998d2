// The in-memory index of one field and the dataset's set of them: building,
// upkeep and the choice of an index for the filters' narrowed scan.
#include "LumbraDbo/query/LumbraInMemoryIndexes.h"

#include <algorithm>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraErrorLang.h"
#include "platform/db/DbCommon.h"
#include "platform/db/Fields.h"

namespace lumbra {

namespace {

// How many of Records, from the first, hold a null at Offset.
int NullRun(std::uint8_t* const* Records, int Count, std::int32_t Offset) {
  // Counts the leading nulls: for values null, null, 5, 2 the result is 2. The count stops at the
  // first non-null value, or at Count when every value is null.
  int n = 0;
  while (n < Count && TLumbraRecordset::IsFieldNull(Records[n] + Offset)) ++n;
  return n;
}

// The groups of field types tried in turn for a narrowed scan; -1 for the
// other types.
int IndexGroup(TFieldType Type) {
  // The group number is the order in which GetIndexedFilter tries the fields: 32-bit integers
  // first, then 64-bit integers, floats and scaled numbers, 8-bit texts, and wide texts last.
  switch (ValueKindOf(Type)) {
    case vkInt32:
      return 0;
    case vkInt64:
      return 1;
    case vkFloat:
    case vkScaled:
      return 2;
    case vkAnsiText:
      return 3;
    case vkWideText:
      return 4;
    default:
      return -1;
  }
}

// Shows the database's wait cursor for the lifetime of the object and restores it in the
// destructor, so the cursor comes back even when the sort raises. With a null database it does
// nothing.
struct WaitCursor {
  TLumbraDatabase* Db;
  explicit WaitCursor(TLumbraDatabase* D) : Db(D) {
    if (Db) Db->SetWaitCursor();
  }
  ~WaitCursor() {
    if (Db) Db->RestoreCursor();
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// One index

TLumbraInMemoryIndex::TLumbraInMemoryIndex(TLumbraInMemoryIndexes* Indexes, platform::TField* Field)
    : FIndexes(Indexes), FField(Field), FIndexInfos(1) {}

TLumbraInMemoryIndex::~TLumbraInMemoryIndex() = default;

void TLumbraInMemoryIndex::SetIndexed(bool Value) {
  // Setting the flag it already has does nothing. On an inactive dataset only the flag changes,
  // and nothing is built or cleared.
  if (Value == FIndexed) return;
  FIndexed = Value;
  if (!FIndexes->Dataset()->Active()) return;
  if (Value)
    BuildIndex();
  else
    ClearIndex();
}

bool TLumbraInMemoryIndex::Current() const {
  // An index is current when it is not empty and holds as many entries as the cache has records.
  // An empty index is never current, and a record count that has grown or shrunk makes it stale.
  return !FIndexedRecords.empty() &&
         FIndexedRecords.size() == static_cast<std::size_t>(FIndexes->Dataset()->Recordset().RecordsCount());
}

namespace {
// A single counter is shared by every index. Each build, clear or assign takes a new value, so a
// generation names one state of one index, and a saved search copy can tell whether that state is
// still the one it copied.
std::uint64_t NextIndexGeneration() {
  static std::uint64_t generation = 0;
  return ++generation;
}
}  // namespace

void TLumbraInMemoryIndex::BuildIndex() {
  // A current index is kept as it is, along with its generation.
  if (Current()) return;
  // The generation changes before anything is checked, so it changes even when the build below
  // leaves the index empty.
  FGeneration = NextIndexGeneration();
  TLumbraRecordset& cache = FIndexes->Dataset()->Recordset();
  // The key is made from the field itself, not from its name read as a sort
  // text, so that any name (with blanks, commas or quotes) will do.
  FIndexInfos.assign(1, MakeIndexInfo(cache, FField, true));
  const int count = cache.RecordsCount();
  FIndexedRecords.assign(cache.VisibleRecords(), cache.VisibleRecords() + count);
  // An empty cache, or a field whose value has no offset in a record, leaves the index empty. It
  // is then not current, and it is not noted as built.
  if (count == 0 || FIndexInfos[0].FieldValueOffset < 0) {
    FIndexedRecords.clear();
    return;
  }
  FIndexes->NoteBuilt();
  WaitCursor wait(FIndexes->Dataset()->Database());
  TLumbraRecordSort(cache, FIndexInfos).Sort(FIndexedRecords.data(), count);
}

void TLumbraInMemoryIndex::ClearIndex() {
  FIndexedRecords.clear();
  FGeneration = NextIndexGeneration();
}

// Assign takes records that are already sorted by the field, with the nulls first. When Ascending
// is false, the part after the nulls is reversed: null, 9, 5, 2 is stored as null, 2, 5, 9. The
// stored order is therefore always ascending.
void TLumbraInMemoryIndex::Assign(std::uint8_t* const* Records, int Count, bool Ascending) {
  FGeneration = NextIndexGeneration();
  TLumbraRecordset& cache = FIndexes->Dataset()->Recordset();
  FIndexInfos.assign(1, MakeIndexInfo(cache, FField, true));
  FIndexedRecords.assign(Records, Records + Count);
  if (Count == 0) return;
  FIndexes->NoteBuilt();
  if (Ascending) return;
  const int nulls = NullRun(FIndexedRecords.data(), Count, FIndexInfos[0].FieldValueOffset);
  std::reverse(FIndexedRecords.begin() + nulls, FIndexedRecords.end());
}

// Records must have room for every entry. With Ascending false, the order of Assign is undone:
// null, 2, 5, 9 is given out as null, 9, 5, 2.
void TLumbraInMemoryIndex::CopyTo(std::uint8_t** Records, bool Ascending) const {
  const int count = static_cast<int>(FIndexedRecords.size());
  std::copy(FIndexedRecords.begin(), FIndexedRecords.end(), Records);
  if (Ascending) return;
  const int nulls = NullRun(Records, count, FIndexInfos[0].FieldValueOffset);
  std::reverse(Records + nulls, Records + count);
}

// ---------------------------------------------------------------------------
// The set

TLumbraInMemoryIndexes::TLumbraInMemoryIndexes(TLumbraDataset* Dataset) : FDataset(Dataset) {}

TLumbraInMemoryIndexes::~TLumbraInMemoryIndexes() = default;

void TLumbraInMemoryIndexes::DestroyIndexes() {
  Clear();
  FAnyBuilt = false;
}

void TLumbraInMemoryIndexes::InitIndexes() {
  DestroyIndexes();
  const std::vector<platform::TField*>& fields = FDataset->Fields().List();
  int slots = 0;
  // There is one slot per Tag up to the highest Tag. A field with a negative Tag gets no index.
  // When two fields share a Tag, the first one keeps the slot.
  for (platform::TField* f : fields) slots = std::max(slots, f->Tag() + 1);
  SetCount(slots);  // empty slots are null
  for (platform::TField* f : fields) {
    if (f->Tag() < 0 || Items(f->Tag())) continue;
    List()[f->Tag()] = new TLumbraInMemoryIndex(this, f);
  }
  // The fields named in IndexedBy that have an index are then marked as indexed.
  if (!FDataset->Indexed() || FDataset->IndexedBy().empty()) return;
  std::vector<platform::TField*> named;
  FDataset->GetFieldList(named, FDataset->IndexedBy());
  for (platform::TField* f : named)
    if (TLumbraInMemoryIndex* index = IndexByField(f)) index->SetIndexedFlag(true);
}

void TLumbraInMemoryIndexes::BuildIndexes() {
  for (int i = 0; i < Count(); ++i)
    if (TLumbraInMemoryIndex* index = Items(i); index && index->Indexed()) index->BuildIndex();
}

void TLumbraInMemoryIndexes::ClearBuiltIndexes() {
  for (int i = 0; i < Count(); ++i)
    if (TLumbraInMemoryIndex* index = Items(i)) index->ClearIndex();
  FAnyBuilt = false;
}

TLumbraInMemoryIndex* TLumbraInMemoryIndexes::IndexByField(const platform::TField* Value) const {
  // The field stored in the slot must be the same object, so a field of another dataset with the
  // same Tag gets null.
  if (!Value || Value->Tag() < 0 || Value->Tag() >= Count()) return nullptr;
  TLumbraInMemoryIndex* index = Items(Value->Tag());
  return index && index->Field() == Value ? index : nullptr;
}

TLumbraInMemoryIndex* TLumbraInMemoryIndexes::IndexByFieldName(const std::string& Value) const {
  if (TLumbraInMemoryIndex* index = IndexByField(FDataset->FindField(Value))) return index;
  // When the dataset has a database, the error is reported to it at level 3, and then it is
  // raised.
  RaiseNoEntryForFieldName(FDataset);
}

void RaiseNoEntryForFieldName(const TLumbraDataset* Dataset) {
  const std::string msg(LumbraMsg(msgFieldFiltersFilterByFieldName));
  if (Dataset->Database()) Dataset->Database()->DatabaseError().ReportError(msg, -1, 3, Dataset);
  platform::DatabaseError(msg, Dataset);
}

TLumbraIndexableFilter* TLumbraInMemoryIndexes::GetIndexedFilter(const std::vector<TLumbraIndexableFilter*>& Filters) {
  // The first filter, by group and then by list order, whose field has an indexed or current index
  // decides the result. For example, with "Name = a" and "Age > 18" both indexed, Age (group 0) is
  // chosen. If Age had two expressions, the result would be null, and Name would not be tried.
  if (!FDataset->Indexed()) return nullptr;
  for (int group = 0; group < 5; ++group) {
    for (TLumbraIndexableFilter* filter : Filters) {
      if (!filter) continue;
      platform::TField* field = filter->FilterField();
      if (!field || IndexGroup(field->DataType()) != group) continue;
      TLumbraInMemoryIndex* index = IndexByField(field);
      if (!index || !(index->Indexed() || index->Current())) continue;
      if (filter->FilterExpressionCount() != 1) return nullptr;
      switch (filter->FilterExpressionOperator(0)) {
        case CmpEqual:
        case CmpGreater:
        case CmpGreateOrEqual:
        case CmpLesserOrEqual:
        case CmpLesser:
          // The index is built, which does nothing if it is already current, so the caller can
          // narrow through it straight away.
          index->BuildIndex();
          return filter;
        default:
          return nullptr;
      }
    }
  }
  return nullptr;
}

}  // namespace lumbra
