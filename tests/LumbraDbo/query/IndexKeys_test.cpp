// The search copy of a 32-bit integer index: its bounds are those of a
// plain binary search over the same sorted values, for every size of copy
// (one line of values, several levels, a copy large enough to be mapped),
// with null values first, runs of equal values across lines, and the
// extreme values (the greatest is also what pads the last line).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "LumbraDbo/dataset/LumbraRecordset.h"
#include "LumbraDbo/query/LumbraIndexKeys.h"

using namespace lumbra;

namespace {

// Records of a flag byte and a value, in an index's order: Nulls null
// records, then Values sorted.
struct Records {
  std::vector<std::uint8_t> Bytes;
  std::vector<std::uint8_t*> Sorted;
  Records(int Nulls, std::vector<std::int32_t> Values) {
    std::sort(Values.begin(), Values.end());
    const std::size_t count = static_cast<std::size_t>(Nulls) + Values.size();
    Bytes.assign(count * 5, 0);
    for (std::size_t j = 0; j < count; ++j) {
      std::uint8_t* r = Bytes.data() + j * 5;
      if (j < static_cast<std::size_t>(Nulls))
        r[0] = ffNull;
      else
        std::memcpy(r + 1, &Values[j - static_cast<std::size_t>(Nulls)], 4);
      Sorted.push_back(r);
    }
  }
};

}  // namespace

TEST(IndexKeys, BoundsAreThoseOfABinarySearch) {
  struct Case {
    int Nulls, Count, Spread;  // Count values drawn from [-Spread, Spread]
  };
  const Case cases[] = {{0, 0, 1},   {3, 0, 1},     {0, 1, 5},     {2, 16, 4},          {0, 17, 100},
                        {5, 256, 9}, {1, 257, 300}, {7, 5000, 50}, {0, 200000, 1 << 30}};
  std::mt19937 random(11);
  for (const Case& c : cases) {
    std::vector<std::int32_t> values;
    for (int i = 0; i < c.Count; ++i)
      values.push_back(static_cast<std::int32_t>(static_cast<long>(random() % (2u * c.Spread + 1)) - c.Spread));
    if (c.Count > 2) {
      values[0] = INT32_MAX;
      values[1] = INT32_MIN;
      values[2] = INT32_MAX;
    }
    const Records records(c.Nulls, values);
    std::sort(values.begin(), values.end());
    std::vector<int> positions(records.Sorted.size());
    for (std::size_t j = 0; j < positions.size(); ++j) positions[j] = static_cast<int>(positions.size() - j);
    TLumbraIndexKeys keys;
    keys.Assign(records.Sorted.data(), records.Sorted.size(), 1, positions.data());
    ASSERT_EQ(keys.Count(), records.Sorted.size());
    ASSERT_EQ(keys.Nulls(), static_cast<std::size_t>(c.Nulls));
    for (std::size_t j = 0; j < keys.Count(); ++j) {
      ASSERT_EQ(keys.Entry(j).Record, records.Sorted[j]);
      ASSERT_EQ(keys.Entry(j).Position, positions[j]);
    }
    // Every value, its neighbours, and the extremes.
    std::vector<std::int32_t> probes = {INT32_MIN, INT32_MIN + 1, INT32_MAX - 1, INT32_MAX, 0};
    for (std::size_t i = 0; i < values.size() && i < 3000; ++i) {
      const std::int32_t v = values[i * std::max<std::size_t>(1, values.size() / 3000) % values.size()];
      probes.push_back(v);
      if (v > INT32_MIN) probes.push_back(v - 1);
      if (v < INT32_MAX) probes.push_back(v + 1);
    }
    for (const std::int32_t key : probes) {
      const auto lower = static_cast<std::size_t>(std::lower_bound(values.begin(), values.end(), key) - values.begin());
      const auto upper = static_cast<std::size_t>(std::upper_bound(values.begin(), values.end(), key) - values.begin());
      const std::size_t at = keys.LowerBound(key);
      ASSERT_EQ(at, c.Nulls + lower) << c.Count << " " << key;
      ASSERT_EQ(keys.UpperBound(at, key), c.Nulls + upper) << c.Count << " " << key;
      if (at < keys.Count()) ASSERT_EQ(keys.Key(at), values[lower]);
    }
  }
  // Positions set afterwards, and a copy made again in place of another.
  const Records records(1, {4, 4, 9});
  TLumbraIndexKeys keys;
  keys.Assign(records.Sorted.data(), 4, 1, nullptr);
  EXPECT_EQ(keys.Entry(3).Position, -1);
  const int positions[] = {3, 2, 1, 0};
  keys.SetPositions(positions);
  EXPECT_EQ(keys.Entry(3).Position, 0);
  EXPECT_EQ(keys.LowerBound(9), 3u);
  keys.Assign(records.Sorted.data() + 1, 2, 1, nullptr);
  EXPECT_EQ(keys.LowerBound(9), 2u);
  EXPECT_EQ(keys.UpperBound(0, 4), 2u);
  keys.Clear();
  EXPECT_EQ(keys.Count(), 0u);
  EXPECT_EQ(keys.LowerBound(4), 0u);
}
