// The in-memory sort of record buffers: sort keys and their value
// comparators, the sort text reader, and the record sort itself (quicksort
// with the partition element's keys prepared once, insertion sort for small
// ranges, null keys first). Used by the dataset's sort and by the in-memory
// indexes.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/FieldType.h"

struct UCollator;

namespace lumbra {

namespace platform {
class TCollator;
class TDataSet;
class TField;
}  // namespace platform

class TLumbraRecordset;

// What a value comparator may need besides the two values: the record cache
// (its text pools and blob streams) and the collation of the sort, made once
// per sort.
struct TLumbraSortContext {
  const TLumbraRecordset* Recordset = nullptr;
  UCollator* Collator = nullptr;
};

// Negative when the first value sorts before the second, 0 when equal,
// positive when after. Both point at a field's value inside record buffers;
// a comparator never sees nulls.
using TLumbraCompareColumnValue = int (*)(const TLumbraSortContext& Context, const std::uint8_t* FieldBufferValue1,
                                          const std::uint8_t* FieldBufferValue2);

// The comparator of a field type and direction (chosen once per key).
TLumbraCompareColumnValue CompareColumnValueFor(TFieldType FieldType, bool Ascending);
// Whether the comparator of the type compares texts by the collation.
bool IsCollatedType(TFieldType FieldType);

// One sort key.
struct TLumbraInMemoryIndexInfo {
  platform::TField* Field = nullptr;
  std::int32_t FieldValueOffset = 0;  // of the field's value inside a record buffer
  bool Ascending = true;
  TLumbraCompareColumnValue ValueComparator = nullptr;
};
// The keys in order, the first most significant.
using TLumbraInMemoryIndexInfos = std::vector<TLumbraInMemoryIndexInfo>;

// The key of Field (its slot is its Tag) in the layout of Recordset.
TLumbraInMemoryIndexInfo MakeIndexInfo(const TLumbraRecordset& Recordset, platform::TField* Field, bool Ascending);

// The most entries a sort text may hold.
inline constexpr int MaxSortKeys = 99;

// Reads a sort text into Keys: entries separated by commas, each a field name
// (plain, or between double quotes, brackets or grave accents) optionally
// followed by one direction word: "ASC" in any letter case is ascending, any
// other word (DESC) descending, none ascending. An unknown name raises the
// dataset's field-not-found error; more than MaxSortKeys entries raise an
// error naming the limit. Keys is left as it was when the text fails. With a
// record cache, each key takes its value offset and comparator from it.
void ReadSortText(platform::TDataSet& Dataset, const TLumbraRecordset* Recordset, std::string_view Text,
                  TLumbraInMemoryIndexInfos& Keys);

// The prepared key value of the partition element, one per key.
struct TMidRecordBuffer {
  bool FieldIsNull = true;
  const std::uint8_t* FieldBuffer = nullptr;
};
using TMidRecordBuffers = std::vector<TMidRecordBuffer>;

// Sorts lists of record buffers of one record cache by a key array. Makes the
// collation once, when a key compares texts; a comparison allocates nothing.
class TLumbraRecordSort {
 public:
  TLumbraRecordSort(const TLumbraRecordset& Recordset, const TLumbraInMemoryIndexInfos& Keys);
  ~TLumbraRecordSort();
  TLumbraRecordSort(const TLumbraRecordSort&) = delete;
  TLumbraRecordSort& operator=(const TLumbraRecordSort&) = delete;

  // Sorts Records[0 .. Count-1]; nothing without records or keys. Not stable.
  void Sort(std::uint8_t** Records, int Count);
  // Record against the prepared element, key by key: a null key sorts before
  // any value, two nulls are equal.
  int CompareRecord(const std::uint8_t* Record) const;
  void PrepareMid(const std::uint8_t* Record);

 private:
  const TLumbraInMemoryIndexInfos& FKeys;
  TLumbraSortContext FContext;
  std::unique_ptr<platform::TCollator> FCollator;
  TMidRecordBuffers FMid;
};

}  // namespace lumbra
