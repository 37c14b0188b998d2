// The search copy of an in-memory index on a 32-bit integer field: the
// index's values in its order, apart from the records, so that a search
// reads as little memory as a search of a plain sorted array; and beside
// them, read only for the values found, each value's record and its place
// in the visible list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/LargePageBlock.h"

namespace lumbra {

class TLumbraIndexKeys {
 public:
  struct TEntry {
    std::uint8_t* Record;
    std::int32_t Position;  // in the visible list, -1 unknown; checked before use
  };

  // Copies the Count records of Sorted (an index's order: null values first,
  // then ascending) with their values at Offset in a record; Positions holds
  // the visible position of each, or is null (unknown).
  void Assign(std::uint8_t* const* Sorted, std::size_t Count, std::int32_t Offset, const int* Positions);
  void Clear();
  // Sets the visible position of every entry (Count() values).
  void SetPositions(const int* Positions);

  // Entries, null values included; those come first.
  std::size_t Count() const { return FCount; }
  std::size_t Nulls() const { return FNulls; }
  // The value of entry Index (Nulls() <= Index < Count()).
  std::int32_t Key(std::size_t Index) const { return Level(0)[Index - FNulls]; }
  const TEntry& Entry(std::size_t Index) const { return FEntries[Index]; }
  // The first entry from Nulls() on whose value is not less than Key;
  // Count() when there is none.
  std::size_t LowerBound(std::int32_t Key) const;
  // The first entry from Lower (the LowerBound of Key) on whose value is
  // greater than Key; Count() when there is none.
  std::size_t UpperBound(std::size_t Lower, std::int32_t Key) const;

 private:
  const std::int32_t* Level(int L) const { return static_cast<const std::int32_t*>(FKeyBlock.Data()) + FLevelStart[L]; }

  // The values after the nulls, level 0, and above it levels of every 16th
  // value of the level below, until one has at most 16: each level padded
  // to whole cache lines of 16 values with the greatest value, and the
  // search reads one line of each.
  platform::TLargePageBlock FKeyBlock;
  platform::TLargePageBlock FEntryBlock;
  TEntry* FEntries = nullptr;
  std::size_t FCount = 0;
  std::size_t FNulls = 0;
  static constexpr int kMaxLevels = 8;
  std::size_t FLevelStart[kMaxLevels] = {};
  int FLevels = 0;
};

}  // namespace lumbra
