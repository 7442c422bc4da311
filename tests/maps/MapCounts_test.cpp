// The map preparation held to a plain count (support/MapReference.h) on maps
// at every point where the counter changes its way: the switch points are
// shrunk through CountSettings, so each way runs on a few hundred cells.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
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
    if (plain.empty || plain.refused) {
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

// tallyfold-run with its output in `log`; its exit status.
int RunProgram(const std::vector<std::string>& args, const fs::path& log) {
  const pid_t child = fork();
  if (child == 0) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(out, 2);
    std::vector<char*> argv{const_cast<char*>(TALLYFOLD_RUN_PROGRAM)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(TALLYFOLD_RUN_PROGRAM, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The map read inside tallyfold-run gives the very files the plain count's
// tables give: the same classes, pixels and presences, so the same curves.
TEST_F(MapCountsTest, TheRunOfAMapEqualsTheRunOfThePlainTables) {
  std::mt19937_64 random(32);
  std::uniform_real_distribution<double> uniform(0, 1);
  MapSpec spec{1000, 1000, GDT_Float32, false, -1, {}};
  spec.cells.resize(std::size_t{1000} * 1000);
  for (double& cell : spec.cells) cell = uniform(random) < 0.01 ? -1 : uniform(random);
  spec.cells[5] = kInf;
  testing::WriteMap(dir / "map.tif", spec);
  std::vector<std::size_t> cells;
  std::string records = "x,y\n";
  for (int r = 0; r < 40; ++r) {
    const std::size_t cell = random() % spec.cells.size();
    cells.push_back(cell);
    const std::size_t row = cell / 1000;
    records += std::to_string(static_cast<double>(cell % 1000) + 0.5) + "," +
               std::to_string(999.5 - static_cast<double>(row)) + "\n";
  }
  testing::WriteFile(dir / "records.csv", records);
  const std::vector<double> read = testing::ReadCells(dir / "map.tif");
  for (const auto& [rule, options] : {std::pair<ClassRule, std::vector<std::string>>{{}, {}},
                                      {{3, std::nullopt}, {"--decimals", "3"}},
                                      {{std::nullopt, 50}, {"--bins", "50"}}}) {
    SCOPED_TRACE(options.empty() ? "ranks" : options[0]);
    const testing::PlainCount plain = testing::CountPlainly(read, -1, true, rule, cells);
    for (const char* file : {"p.csv", "a.csv", "r1.csv", "c1.csv", "r2.csv", "c2.csv"}) fs::remove(dir / file);
    testing::WriteFile(dir / "p.csv", plain.presences);
    testing::WriteFile(dir / "a.csv", plain.areas);
    const std::vector<std::string> common = {"--iterations", "20", "--seed", "9", "--threshold", "0.9"};
    std::vector<std::string> fromMap = {
        "--model", (dir / "map.tif").string(), "--occurrences", (dir / "records.csv").string(),
        "--out",   (dir / "r1.csv").string(),  "--coordinates", (dir / "c1.csv").string()};
    std::vector<std::string> fromTables = {
        "--presences", (dir / "p.csv").string(),  "--areas",       (dir / "a.csv").string(),
        "--out",       (dir / "r2.csv").string(), "--coordinates", (dir / "c2.csv").string()};
    for (auto* args : {&fromMap, &fromTables}) args->insert(args->end(), common.begin(), common.end());
    fromMap.insert(fromMap.end(), options.begin(), options.end());
    ASSERT_EQ(RunProgram(fromMap, dir / "log.txt"), 0) << testing::ReadFile(dir / "log.txt");
    ASSERT_EQ(RunProgram(fromTables, dir / "log.txt"), 0) << testing::ReadFile(dir / "log.txt");
    EXPECT_EQ(testing::ReadFile(dir / "r1.csv"), testing::ReadFile(dir / "r2.csv"));
    EXPECT_EQ(testing::ReadFile(dir / "c1.csv"), testing::ReadFile(dir / "c2.csv"));
  }
}

// Short of memory, the message's hint names only options not given. In a
// child process under an address-space limit a little above what it holds
// once GDAL is loaded.
TEST_F(MapCountsTest, TheMemoryHintNamesNoOptionAlreadyGiven) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator aborts rather than fail an allocation";
#else
  MapSpec spec{2048, 2048, GDT_Float32, false, std::nullopt, {}};
  spec.cells.resize(std::size_t{2048} * 2048);
  for (std::size_t i = 0; i < spec.cells.size(); ++i) spec.cells[i] = static_cast<double>(i) * 1e-6;
  testing::WriteMap(dir / "big.tif", spec);
  spec = {};
  testing::WriteFile(dir / "records.csv", "x,y\n0.5,0.5\n");
  struct Hint {
    std::optional<int> decimals;
    std::optional<std::int32_t> bins;
    const char* hint;
  };
  for (const Hint& h :
       {Hint{std::nullopt, std::nullopt, "; try --decimals or --bins"}, Hint{6, std::nullopt, "; try fewer --decimals"},
        Hint{std::nullopt, 4000000, "; try fewer --bins"}}) {
    SCOPED_TRACE(h.hint);
    PrepareOptions options;
    options.model = (dir / "big.tif").string();
    options.occurrences = (dir / "records.csv").string();
    options.decimals = h.decimals;
    options.bins = h.bins;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setenv("GDAL_CACHEMAX", "4", 1);
      PrepareOptions warm = options;
      warm.model = (dir / "map.tif").string();
      testing::WriteMap(warm.model, {2, 1, GDT_Float32, false, std::nullopt, {1, 2}});
      PrepareInputs(warm);
      long pages = 0;
      std::ifstream("/proc/self/statm") >> pages;
      const auto bytes = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{24} << 20);
      const rlimit limit{bytes, bytes};
      if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
      std::string message = "prepared";
      try {
        PrepareInputs(options);
      } catch (const Error& error) {
        message = error.what();
      }
      std::ofstream(dir / "message.txt") << message;
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string message = testing::ReadFile(dir / "message.txt");
    EXPECT_EQ(message.rfind("Not enough memory to count the values of " + (dir / "big.tif").string() + " (about ", 0),
              0)
        << message;
    EXPECT_TRUE(message.ends_with(h.hint)) << message;
  }
#endif
}

}  // namespace
}  // namespace tallyfold::maps
