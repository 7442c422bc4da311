#include "maps/CellCounter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

namespace tallyfold::maps {
namespace {

// Against a plain map, with chunks small enough that every path is taken:
// merges of runs, chunks kept unsorted while the values are varied, and their
// folding back when the values start to repeat.
template <typename Key>
void CheckAgainstMap(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  CellCounter<Key> counter(64);
  std::map<Key, std::uint64_t> expected;
  const auto add = [&](Key key) {
    counter.Add(key);
    ++expected[key];
  };
  for (int i = 0; i < 5000; ++i) add(static_cast<Key>(random()));      // nearly all distinct
  for (int i = 0; i < 20000; ++i) add(static_cast<Key>(random() % 7));  // a few values, many times
  for (int i = 0; i < 3000; ++i) add(static_cast<Key>(random()));
  add(std::numeric_limits<Key>::max());
  add(0);

  const DistinctCounts<Key> counts = counter.Finish();
  ASSERT_EQ(counts.keys.size(), expected.size());
  std::size_t i = 0;
  for (const auto& [key, count] : expected) {
    EXPECT_EQ(counts.keys[i], key) << i;
    EXPECT_EQ(counts.Count(i), count) << i;
    ++i;
  }
}

TEST(CellCounterTest, CountsEqualAPlainMapFor32And64BitKeys) {
  for (std::uint64_t seed : {1, 2, 3}) {
    CheckAgainstMap<std::uint32_t>(seed);
    CheckAgainstMap<std::uint64_t>(seed);
  }
}

TEST(CellCounterTest, NothingAddedGivesNoKeys) {
  CellCounter<std::uint32_t> counter;
  EXPECT_TRUE(counter.Finish().keys.empty());
}

TEST(CellCounterTest, LargeSortAgreesWithStdSort) {
  std::mt19937_64 random(9);
  for (const std::uint64_t spread : {std::uint64_t{1}, std::uint64_t{1000}, ~std::uint64_t{0}}) {
    std::vector<std::uint64_t> keys(100000);
    for (auto& key : keys) key = (std::uint64_t{1} << 40) + random() % spread;
    std::vector<std::uint64_t> expected = keys;
    std::sort(expected.begin(), expected.end());
    std::vector<std::uint64_t> scratch;
    RadixSortLarge(keys, scratch, 3);
    EXPECT_EQ(keys, expected) << spread;
  }
}

}  // namespace
}  // namespace tallyfold::maps
