#include "maps/CellCounter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

namespace tallyfold::maps {
namespace {

// Against a plain map, with chunks small enough that every path is taken:
// merges of runs, chunks kept unsorted while the values are varied (with the
// runs before them), and their folding back when the values start to repeat.
template <typename Key>
void CheckAgainstMap(std::uint64_t seed, std::size_t chunk, int scale) {
  std::mt19937_64 random(seed);
  CellCounter<Key> counter(CountSettings{.chunk = chunk});
  std::map<Key, std::uint64_t> expected;
  const auto add = [&](Key key) {
    counter.Add(key);
    ++expected[key];
  };
  // Counted runs first, which the kept chunks then take in.
  for (int i = 0; i < 40 * scale; ++i) add(static_cast<Key>(random() % 5));
  for (int i = 0; i < 50 * scale; ++i) add(static_cast<Key>(random()));       // nearly all distinct
  for (int i = 0; i < 200 * scale; ++i) add(static_cast<Key>(random() % 7));  // a few values, many times
  for (int i = 0; i < 30 * scale; ++i) add(static_cast<Key>(random()));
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
  // Small chunks: many merges. Chunks large enough for the sample that
  // notices repeating values.
  for (const auto& [chunk, scale] : {std::pair<std::size_t, int>{64, 100}, {std::size_t{1} << 15, 2000}}) {
    for (std::uint64_t seed : {1, 2}) {
      CheckAgainstMap<std::uint32_t>(seed, chunk, scale);
      CheckAgainstMap<std::uint64_t>(seed, chunk, scale);
    }
  }
}

TEST(CellCounterTest, VariedKeysFewerThanAChunkAreCounted) {
  // More than a quarter of a chunk distinct, and no more than a chunk in all:
  // the kept cells are one heap no larger than a chunk.
  for (const std::size_t cells : {std::size_t{300}, std::size_t{1000}, std::size_t{1024}}) {
    CellCounter<std::uint32_t> counter(CountSettings{.chunk = 1024});
    for (std::uint32_t i = 0; i < cells; ++i) counter.Add(i * 7919u);
    const DistinctCounts<std::uint32_t> counts = counter.Finish();
    ASSERT_EQ(counts.keys.size(), cells);
    for (std::size_t i = 0; i < cells; ++i) EXPECT_EQ(counts.Count(i), 1u);
  }
}

TEST(CellCounterTest, NothingAddedGivesNoKeys) {
  CellCounter<std::uint32_t> counter;
  EXPECT_TRUE(counter.Finish().keys.empty());
}

TEST(CellCounterTest, SortAndCountAgreesWithAPlainMap) {
  std::mt19937_64 random(9);
  for (const std::uint64_t spread : {std::uint64_t{1}, std::uint64_t{1000}, ~std::uint64_t{0}}) {
    std::vector<std::uint64_t> keys(300000);
    std::map<std::uint64_t, std::uint64_t> expected;
    for (auto& key : keys) ++expected[key = (std::uint64_t{1} << 40) + random() % spread];
    const DistinctCounts<std::uint64_t> counts = SortAndCount(keys, 3);
    ASSERT_EQ(counts.keys.size(), expected.size()) << spread;
    std::size_t i = 0;
    for (const auto& [key, count] : expected) {
      EXPECT_EQ(counts.keys[i], key) << spread;
      EXPECT_EQ(counts.Count(i++), count) << spread;
    }
  }
}

}  // namespace
}  // namespace tallyfold::maps
