// The map preparation held to a plain count (support/MapReference.h) on maps
// at every point where the counter changes its way: the switch points are
// shrunk through CountSettings, so each way runs on a few hundred cells.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/Error.h"
#include "maps/PrepareInputs.h"
#include "maps/TableFiles.h"
#include "support/MapReference.h"
#include "support/TestStore.h"

namespace tallyfold::maps {
namespace {

namespace fs = std::filesystem;
using testing::ClassRule;
using testing::MapSpec;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Chunks of 256 cells (a quarter is 64), a sample of 16 (a chunk of 64 or
// more is sampled), runs of 512 merged in parts, a sorting thread per 64
// cells, windows of about 1000 cells.
CountSettings Small() {
  CountSettings s;
  s.chunk = 256;
  s.sample = 16;
  s.mergeSplit = 512;
  s.cellsPerThread = 64;
  s.threads = 2;
  s.heapThreads = 3;
  s.windowCells = 1000;
  return s;
}

// Cell values by index: a map made of stretches of different kinds.
using Values = std::function<double(std::int64_t)>;
double Distinct(std::int64_t i) { return 0.001 + static_cast<double>((i * 7919) % 1000003) * 0.37; }
Values Few(int k) {
  return [k](std::int64_t i) { return static_cast<double>(i % k); };
}
// Each chunk of 256 its own `k` values.
Values PerChunk(int k) {
  return [k](std::int64_t i) {
    const std::int64_t chunk = i / 256;
    return static_cast<double>(chunk * k + i % k);
  };
}
// `kinds` one after another, `cells` of each.
Values Stretches(const std::vector<std::pair<std::int64_t, Values>>& kinds) {
  return [kinds](std::int64_t i) {
    std::int64_t from = 0;
    for (const auto& [cells, values] : kinds) {
      if (i < from + cells) return values(i);
      from += cells;
    }
    return kinds.back().second(i);
  };
}

struct Case {
  const char* name;
  int width;
  int height;
  GDALDataType type;
  Values values;
  std::function<void(CountSettings&)> tweak = {};
  std::optional<double> noData = std::nullopt;
  bool tiled = false;
  ClassRule rule = {};
};

class MapCountsTest : public ::testing::Test {
 protected:
  // Prepares the map with `settings`, writes the three files and compares
  // them, and the infinite cells, with the plain count.
  void Check(const std::string& name, const MapSpec& spec, const CountSettings& settings, const ClassRule& rule) {
    SCOPED_TRACE(name);
    const fs::path map = dir / "map.tif";
    fs::remove(map);
    testing::WriteMap(map, spec);
    // Records on cell centres: the corners, the middle and a few more.
    const auto n = static_cast<std::size_t>(spec.width) * static_cast<std::size_t>(spec.height);
    std::vector<std::size_t> cells = {0, n - 1, n / 2, n / 3, n / 7, (n * 5) / 6};
    std::string records = "x,y\n";
    for (const std::size_t cell : cells) {
      const auto col = static_cast<double>(cell % static_cast<std::size_t>(spec.width));
      const std::size_t rowIndex = cell / static_cast<std::size_t>(spec.width);
      const auto row = static_cast<double>(rowIndex);
      records += std::to_string(col + 0.5) + "," + std::to_string(spec.height - row - 0.5) + "\n";
    }
    testing::WriteFile(dir / "records.csv", records);

    const bool floating = spec.type == GDT_Float32 || spec.type == GDT_Float64;
    std::optional<double> noData = spec.noData;
    // A Float32 cell holds the no-data value in its own width.
    if (noData && spec.type == GDT_Float32) noData = static_cast<float>(*noData);
    if (noData && !floating && std::nearbyint(*noData) != *noData) noData.reset();
    const testing::PlainCount plain = testing::CountPlainly(testing::ReadCells(map), noData, floating, rule, cells);

    PrepareOptions options;
    options.model = map.string();
    options.occurrences = (dir / "records.csv").string();
    options.decimals = rule.decimals;
    options.bins = rule.bins;
    options.classValues = true;
    options.counting = settings;
    if (plain.empty) {
      EXPECT_THROW(PrepareInputs(options), Error);
      return;
    }
    const Preparation preparation = PrepareInputs(options);
    EXPECT_EQ(preparation.infinite, plain.infinite);
    for (const char* file : {"a.csv", "p.csv", "c.csv"}) fs::remove(dir / file);
    WriteAreas((dir / "a.csv").string(), preparation.tables);
    WritePresences((dir / "p.csv").string(), preparation.tables);
    WriteClassValues((dir / "c.csv").string(), preparation);
    EXPECT_EQ(testing::ReadFile(dir / "a.csv"), plain.areas);
    EXPECT_EQ(testing::ReadFile(dir / "p.csv"), plain.presences);
    EXPECT_EQ(testing::ClassValuesMismatch(plain, testing::ReadFile(dir / "c.csv"), preparation.float32), "");
  }

  void Check(const Case& c) {
    MapSpec spec{c.width, c.height, c.type, c.tiled, c.noData, {}};
    spec.cells.resize(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height));
    for (std::size_t i = 0; i < spec.cells.size(); ++i) spec.cells[i] = c.values(static_cast<std::int64_t>(i));
    CountSettings settings = Small();
    if (c.tweak) c.tweak(settings);
    Check(c.name, spec, settings, c.rule);
  }

  testing::TempDir dir;
};

TEST_F(MapCountsTest, EveryWayOfCountingAgreesWithAPlainCount) {
  const Values kept3Then = Stretches({{3 * 256, Distinct}, {10 * 256, Few(3)}});
  const Values repeatVariedRepeat = Stretches({{4 * 256, Few(5)}, {3 * 256, Distinct}, {5 * 256, Few(7)}});
  const std::vector<Case> cases = {
      // The share of distinct values that starts keeping (a quarter of a
      // chunk), around the chunk's size: the heap of kept cells is smaller
      // than a chunk, as large, or larger.
      {"all distinct, a cell fewer than a chunk", 255, 1, GDT_Float32, Distinct},
      {"all distinct, one chunk", 16, 16, GDT_Float32, Distinct},
      {"all distinct, a chunk and a cell", 257, 1, GDT_Float32, Distinct},
      {"a quarter of each chunk distinct: counted chunk by chunk, merged", 64, 80, GDT_Float64, PerChunk(64)},
      {"a quarter and one distinct: kept", 64, 80, GDT_Float64, PerChunk(65)},
      {"a quarter and one in a lone chunk", 16, 16, GDT_Int32, PerChunk(65)},
      // Keeping ends when a sample repeats, and starts again.
      {"kept, then repeating: folded into runs", 64, 52, GDT_Float32, kept3Then},
      {"repeating, varied, repeating", 64, 48, GDT_Float64, repeatVariedRepeat},
      {"kept, a last short chunk of one value, sampled", 100, 9, GDT_Float32,
       Stretches({{800, Distinct}, {100, Few(1)}})},
      {"kept, a last chunk of one value too short to sample", 84, 10, GDT_Float32,
       Stretches({{800, Distinct}, {40, Few(1)}})},
      // A chunk is sampled when it holds 4 samples' worth, not below.
      {"a sample of 64: sampled", 64, 52, GDT_Float32, kept3Then, [](CountSettings& s) { s.sample = 64; }},
      {"a sample of 65: never sampled, kept to the end", 64, 52, GDT_Float32, kept3Then,
       [](CountSettings& s) { s.sample = 65; }},
      // Runs merged in one part or in several.
      {"merges below the split", 64, 80, GDT_Float64, PerChunk(64),
       [](CountSettings& s) { s.mergeSplit = std::size_t{1} << 30; }},
      {"merges at the split", 64, 80, GDT_Float64, PerChunk(64), [](CountSettings& s) { s.mergeSplit = 128; }},
      {"merges split in more parts than keys", 64, 80, GDT_Float64, PerChunk(64),
       [](CountSettings& s) {
         s.mergeSplit = 1;
         s.threads = 200;
       }},
      // The final sort's threads: one per cellsPerThread cells, at most heapThreads.
      {"final sort: fewer cells than a thread's", 40, 25, GDT_Float32, Distinct,
       [](CountSettings& s) { s.cellsPerThread = 1001; }},
      {"final sort: a thread's cells", 40, 25, GDT_Float32, Distinct,
       [](CountSettings& s) { s.cellsPerThread = 1000; }},
      {"final sort: two threads' cells", 40, 25, GDT_Float32, Distinct,
       [](CountSettings& s) {
         s.cellsPerThread = 500;
         s.heapThreads = 8;
       }},
      {"final sort: a thread per cell", 40, 25, GDT_Float32, Distinct,
       [](CountSettings& s) {
         s.cellsPerThread = 1;
         s.heapThreads = 64;
       }},
      // Threads of the chunks: one, two, the machine's, more than chunks.
      {"one thread", 64, 48, GDT_Float64, repeatVariedRepeat, [](CountSettings& s) { s.threads = s.heapThreads = 1; }},
      {"the default threads", 64, 48, GDT_Float64, repeatVariedRepeat,
       [](CountSettings& s) { s.threads = s.heapThreads = 0; }},
      {"more threads than chunks", 64, 48, GDT_Float64, repeatVariedRepeat, [](CountSettings& s) { s.threads = 40; }},
      // Windows: rows of strips, one strip at a time, rows of tiles, one tile
      // at a time; 300 is no multiple of 256.
      {"strips, several rows a window", 300, 40, GDT_Float32, repeatVariedRepeat},
      {"strips wider than four windows: one at a time", 300, 40, GDT_Float32, repeatVariedRepeat,
       [](CountSettings& s) { s.windowCells = 74; }},
      {"tiles, a row of tiles a window", 300, 300, GDT_Float32, repeatVariedRepeat,
       [](CountSettings& s) { s.windowCells = std::int64_t{1} << 22; }, std::nullopt, true},
      {"tiles one at a time", 300, 300, GDT_Float32, repeatVariedRepeat, {}, std::nullopt, true},
      // Every cell type, with values at its ends.
      {"Byte, no-data 255",
       40,
       20,
       GDT_Byte,
       [](std::int64_t i) { return static_cast<double>((i * 37) % 256); },
       {},
       255},
      {"Int16 from -32768, no-data -9999",
       40,
       20,
       GDT_Int16,
       [](std::int64_t i) { return i % 9 == 0 ? -9999.0 : static_cast<double>(-32768 + (i * 81) % 65536); },
       {},
       -9999},
      {"UInt16 to 65535", 40, 20, GDT_UInt16,
       [](std::int64_t i) { return static_cast<double>(65535 - (i * 7) % 600); }},
      {"Int32 at both ends", 40, 20, GDT_Int32,
       [](std::int64_t i) {
         return i % 3 == 0 ? -2147483648.0 : i % 3 == 1 ? 2147483647.0 : static_cast<double>(i * 100003);
       }},
      {"UInt32 up to the largest class", 40, 20, GDT_UInt32,
       [](std::int64_t i) { return static_cast<double>(2147483647 - i * 65537); }},
      {"Float32 no-data held only rounded",
       40,
       20,
       GDT_Float32,
       [](std::int64_t i) { return i % 4 == 0 ? 0.1 : Distinct(i); },
       {},
       0.1},
      {"Float64, no-data, NaN, infinities, both zeros",
       40,
       20,
       GDT_Float64,
       [](std::int64_t i) {
         const double special[] = {kNaN, kInf, -kInf, -0.0, 0.0, -5};
         return i % 3 == 0 ? special[i % 6] : Distinct(i) - 50;
       },
       {},
       -5},
      {"Float32, NaN, infinities, both zeros", 40, 20, GDT_Float32,
       [](std::int64_t i) {
         const double special[] = {kNaN, kInf, -kInf, -0.0, 0.0};
         return i % 2 == 0 ? special[i % 5] : Distinct(i);
       }},
      {"minus infinity as the no-data value",
       40,
       20,
       GDT_Float32,
       [](std::int64_t i) { return i % 3 == 0   ? -kInf
                                   : i % 3 == 1 ? kInf
                                                : Distinct(i); },
       {},
       -kInf},
      {"only infinities", 20, 20, GDT_Float32, [](std::int64_t i) { return i % 2 ? kInf : -kInf; }},
      {"all one value", 64, 40, GDT_Float32, Few(1)},
      {"few among many", 64, 200, GDT_UInt16, Few(3)},
      {"all distinct", 64, 80, GDT_Float64, Distinct},
      // Classes of decimals and bins: keys of their own, counted the same ways.
      {"two decimals",
       64,
       52,
       GDT_Float32,
       Stretches({{3 * 256, Distinct}, {10 * 256, Few(3)}}),
       {},
       std::nullopt,
       false,
       {2, std::nullopt}},
      {"decimals of whole numbers", 40, 20, GDT_Int16, Few(300), {}, std::nullopt, false, {1, std::nullopt}},
      {"seven bins", 64, 52, GDT_Float64, repeatVariedRepeat, {}, std::nullopt, false, {std::nullopt, 7}},
      {"bins around infinities",
       40,
       20,
       GDT_Float32,
       [](std::int64_t i) { return i % 5 == 0 ? kInf : Distinct(i); },
       {},
       std::nullopt,
       false,
       {std::nullopt, 1000}},
      {"bins of one value", 40, 20, GDT_Float32, Few(1), {}, std::nullopt, false, {std::nullopt, 4}},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(MapCountsTest, FloatingMapsOfCommonSizesAreCountedExactly) {
  // The programs' own switch points: a chunk is 2^21 cells, so these are
  // below it but above its quarter, at most a chunk, and two chunks and a bit.
  std::mt19937_64 random(30);
  std::uniform_real_distribution<double> uniform(0, 1);
  for (const auto& [side, type] : {std::pair{1000, GDT_Float32}, {1200, GDT_Float64}, {2000, GDT_Float32}}) {
    MapSpec spec{side, side, type, false, std::nullopt, {}};
    spec.cells.resize(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
    for (double& cell : spec.cells) cell = uniform(random);
    Check(std::to_string(side) + " x " + std::to_string(side), spec, {}, {});
  }
}

}  // namespace
}  // namespace tallyfold::maps
