#include "LumbraDbo/query/LumbraIndexKeys.h"

#include <algorithm>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "LumbraDbo/dataset/LumbraRecordset.h"

namespace lumbra {

namespace {

constexpr std::size_t kLineValues = 16;  // 32-bit values in a cache line
constexpr std::size_t kLineEntries = 64 / sizeof(TLumbraIndexKeys::TEntry);

std::size_t WholeLines(std::size_t Values) { return (Values + kLineValues - 1) / kLineValues * kLineValues; }

// How many of the 16 values of Line are less than Key. A line is sorted
// (its padding, the greatest value, is never less): those values come
// first, so their count is where the first value not less stands.
inline std::size_t CountLess(const std::int32_t* Line, std::int32_t Key) {
#if defined(__SSE2__)
  const __m128i key = _mm_set1_epi32(Key);
  const auto* v = reinterpret_cast<const __m128i*>(Line);
  const __m128i lo =
      _mm_packs_epi32(_mm_cmpgt_epi32(key, _mm_load_si128(v)), _mm_cmpgt_epi32(key, _mm_load_si128(v + 1)));
  const __m128i hi =
      _mm_packs_epi32(_mm_cmpgt_epi32(key, _mm_load_si128(v + 2)), _mm_cmpgt_epi32(key, _mm_load_si128(v + 3)));
  const unsigned less = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)));
  return static_cast<std::size_t>(__builtin_ctz(~less));  // bit 16 on: at most 16
#else
  std::size_t n = 0;
  while (n < kLineValues && Line[n] < Key) ++n;
  return n;
#endif
}

}  // namespace

void TLumbraIndexKeys::Clear() {
  FKeyBlock.Release();
  FEntryBlock.Release();
  FEntries = nullptr;
  FCount = FNulls = 0;
  FLevels = 0;
}

void TLumbraIndexKeys::Assign(std::uint8_t* const* Sorted, std::size_t Count, std::int32_t Offset,
                              const int* Positions) {
  Clear();
  if (Count == 0) return;
  std::size_t nulls = 0;
  while (nulls < Count && TLumbraRecordset::IsFieldNull(Sorted[nulls] + Offset)) ++nulls;
  // The entries after the nulls start on a cache line, so that the entries
  // of a line of values fill whole lines; room for a whole line's entries
  // past the last, which the search's prefetch may name.
  auto* entries = static_cast<TEntry*>(FEntryBlock.Reset((Count + kLineValues + kLineEntries) * sizeof(TEntry))) +
                  (kLineEntries - nulls % kLineEntries) % kLineEntries;
  const std::size_t n = Count - nulls;
  // The levels' sizes, from the values up.
  std::size_t sizes[kMaxLevels] = {};
  std::size_t total = 0;
  int levels = 0;
  for (std::size_t size = n;; size = (size + kLineValues - 1) / kLineValues) {
    sizes[levels] = size;
    FLevelStart[levels] = total;
    total += WholeLines(size);
    ++levels;
    if (size <= kLineValues || levels == kMaxLevels) break;
  }
  auto* keys = static_cast<std::int32_t*>(FKeyBlock.Reset(std::max<std::size_t>(total, 1) * sizeof(std::int32_t)));
  for (std::size_t j = 0; j < Count; ++j) {
    entries[j].Record = Sorted[j];
    entries[j].Position = Positions ? Positions[j] : -1;
    if (j >= nulls) keys[j - nulls] = TLumbraRecordset::SlotInt32(Sorted[j] + Offset);
  }
  for (int l = 0; l < levels; ++l) {
    std::int32_t* level = keys + FLevelStart[l];
    if (l > 0)
      for (std::size_t i = 0; i < sizes[l]; ++i) level[i] = keys[FLevelStart[l - 1] + i * kLineValues];
    std::fill(level + sizes[l], level + WholeLines(sizes[l]), INT32_MAX);
  }
  FEntries = entries;
  FCount = Count;
  FNulls = nulls;
  FLevels = levels;
}

void TLumbraIndexKeys::SetPositions(const int* Positions) {
  TEntry* entries = FEntries;
  for (std::size_t j = 0; j < FCount; ++j) entries[j].Position = Positions[j];
}

// Level L's entry q is level L-1's entry 16q: when q is the first of level
// L not less than Key, the first of level L-1 not less than Key lies in the
// line of level L-1 that entry q-1 heads (after all of it at most), and
// none at all is less when q is 0.
std::size_t TLumbraIndexKeys::LowerBound(std::int32_t Key) const {
  if (FCount == FNulls) return FCount;
  std::size_t line = 0;
  for (int l = FLevels - 1; l > 0; --l) {
    const std::size_t q = line * kLineValues + CountLess(Level(l) + line * kLineValues, Key);
    if (q == 0) return FNulls;
    line = q - 1;
  }
  // The entries of the line's values are asked for while the line is read:
  // the value found, if any, is one of them.
  const char* entries = reinterpret_cast<const char*>(FEntries + FNulls + line * kLineValues);
  __builtin_prefetch(entries);
  __builtin_prefetch(entries + 64);
  __builtin_prefetch(entries + 128);
  __builtin_prefetch(entries + 192);
  return FNulls + line * kLineValues + CountLess(Level(0) + line * kLineValues, Key);
}

// A run of equal values is short as a rule: its end is found by galloping.
std::size_t TLumbraIndexKeys::UpperBound(std::size_t Lower, std::int32_t Key) const {
  const std::int32_t* keys = Level(0);
  const std::size_t n = FCount - FNulls;
  std::size_t lo = Lower - FNulls;  // keys[Lower, lo] equal Key
  if (lo >= n || keys[lo] > Key) return Lower;
  for (std::size_t step = 1;; step *= 2) {
    const std::size_t probe = std::min(lo + step, n);
    if (probe == n || keys[probe] > Key)
      return FNulls + static_cast<std::size_t>(std::upper_bound(keys + lo + 1, keys + probe, Key) - keys);
    lo = probe;
  }
}

}  // namespace lumbra
