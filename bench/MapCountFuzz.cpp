// Random small maps, each prepared with random, shrunk switch points of the
// counter and held to the plain count of support/MapReference.h: the areas
// file, the presences file, the class values and the infinite cells.
//
//   map_count_fuzz [--maps N] [--seed S]
//
// N maps (default 10000) from seed S (default 1); each of random size (1 to
// 90 cells a side), cell type, block shape, no-data value, class rule, and
// values drawn from a few, from many, or in stretches of both, with NaN,
// infinities and both zeros among the floating ones. The first map that
// differs ends the program with exit 1, naming its number and seed.

#include <gdal.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/CommandLine.h"
#include "maps/MapModule.h"
#include "maps/TableFiles.h"
#include "support/MapReference.h"

namespace {

namespace fs = std::filesystem;
using tallyfold::maps::CountSettings;
using tallyfold::maps::Preparation;
using tallyfold::maps::PrepareOptions;
namespace reference = tallyfold::testing;

// A file that is missing or can't be opened reads as an empty string, not as an error. Binary mode
// keeps line ends as they are, so texts compare byte for byte.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// One generator behind both methods: a call added, dropped or moved shifts the numbers that all
// later calls on the same object get, and so changes the rest of the map.
struct Draw {
  std::mt19937_64 random;
  // The distribution includes both its bounds, hence n - 1. n must be at least 1: at 0 the bound
  // would wrap round to the largest 64-bit number.
  std::uint64_t Below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random); }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; }
};

constexpr GDALDataType kTypes[] = {GDT_Byte, GDT_Int16, GDT_UInt16, GDT_Int32, GDT_UInt32, GDT_Float32, GDT_Float64};

// A value the type holds, from a pool of `pool` values.
double Value(Draw& draw, GDALDataType type, std::uint64_t pool, std::uint64_t salt) {
  // The odd factor keeps different pool numbers apart modulo 2^31, and the salt shifts them all
  // alike. With salt 0, pool number 1 gives 506952113: 177 as a Byte, -1615 as an Int16, about
  // -493.05 as a floating value. The narrow types fold large pools, so a Byte map has at most 256
  // values.
  const std::uint64_t pick = (draw.Below(pool) * 2654435761u + salt) % (std::uint64_t{1} << 31);
  switch (type) {
    case GDT_Byte:
      return static_cast<double>(pick % 256);
    case GDT_Int16:
      return static_cast<double>(pick % 65536) - 32768;
    case GDT_UInt16:
      return static_cast<double>(pick % 65536);
    case GDT_Int32:
      return static_cast<double>(pick) * (pick % 2 ? 1 : -1);
    case GDT_UInt32:
      return static_cast<double>(pick);
    default:
      return (static_cast<double>(pick) - 1e9) * 1e-6;
  }
}

int Main(int argc, char** argv) {
  CLI::App app{"Random small maps against the plain count"};
  long maps = 10000;
  std::uint64_t seed = 1;
  app.add_option("--maps", maps, "how many maps");
  app.add_option("--seed", seed, "seed of the first map");
  CLI11_PARSE(app, argc, argv);

  std::string folder = (fs::temp_directory_path() / "map-count-fuzz-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    std::cerr << "cannot make a folder\n";
    return 1;
  }
  const fs::path dir = folder;
  GDALAllRegister();
  long refusals = 0;
  long empty = 0;
  for (long m = 0; m < maps; ++m) {
    // Each map has a generator of its own, so the number of draws one map makes doesn't shift
    // those of the next.
    Draw draw{std::mt19937_64(seed + static_cast<std::uint64_t>(m))};
    reference::MapSpec spec;
    spec.width = 1 + static_cast<int>(draw.Below(90));
    spec.height = 1 + static_cast<int>(draw.Below(90));
    spec.type = kTypes[draw.Below(std::size(kTypes))];
    spec.tiled = draw.Chance(0.3);
    const bool floating = spec.type == GDT_Float32 || spec.type == GDT_Float64;
    const std::size_t n = static_cast<std::size_t>(spec.width) * static_cast<std::size_t>(spec.height);
    // Stretches of few or many values.
    spec.cells.resize(n);
    std::uint64_t pool = 1 + draw.Below(8);
    for (std::size_t i = 0; i < n; ++i) {
      // A pool lasts about 100 cells on average, then gives way to one of 1 to 8 values or one
      // larger than the map. Pools count from 0 under the same salt, so the values of a small pool
      // can turn up again in a large one.
      if (draw.Chance(0.01)) pool = draw.Chance(0.5) ? 1 + draw.Below(8) : n + 1000;
      spec.cells[i] = Value(draw, spec.type, pool, m);
      if (floating && draw.Chance(0.02)) {
        const double special[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), -0.0, 0.0};
        spec.cells[i] = special[draw.Below(std::size(special))];
      }
    }
    // Taken from the map's own cells, so at least one cell holds it. It may be an infinity or a
    // zero; a NaN is dropped again below, which leaves the map with no such value set.
    if (draw.Chance(0.4)) spec.noData = spec.cells[draw.Below(n)];
    if (spec.noData && std::isnan(*spec.noData)) spec.noData.reset();

    reference::ClassRule rule;
    if (draw.Chance(0.15)) rule.decimals = static_cast<int>(draw.Below(4));
    if (!rule.decimals && draw.Chance(0.15)) rule.bins = static_cast<std::int32_t>(1 + draw.Below(300));

    CountSettings settings;
    // Each setting is at least 1 and small beside the largest map of 90 x 90 = 8100 cells, so that
    // even maps this small can pass the switch points.
    settings.chunk = 1 + draw.Below(600);
    settings.sample = 1 + draw.Below(64);
    settings.mergeSplit = 1 + draw.Below(2048);
    settings.cellsPerThread = 1 + draw.Below(600);
    settings.threads = 1 + draw.Below(6);
    settings.heapThreads = 1 + draw.Below(6);
    settings.windowCells = 1 + static_cast<std::int64_t>(draw.Below(3000));

    const fs::path map = dir / "map.tif";
    fs::remove(map);
    reference::WriteMap(map, spec);
    std::vector<std::size_t> records;
    std::string recordsText = "x,y\n";
    for (int r = 0; r < 8; ++r) {
      // Cells are numbered row by row from the top, while y grows upwards. On a map 10 wide and 5
      // high, cell 23 is column 3 of row 2, and its centre is written as 3.5, 2.5. The same cell
      // may be drawn twice.
      const std::size_t cell = draw.Below(n);
      records.push_back(cell);
      const std::size_t col = cell % static_cast<std::size_t>(spec.width);
      const std::size_t row = cell / static_cast<std::size_t>(spec.width);
      recordsText += std::to_string(static_cast<double>(col) + 0.5) + "," +
                     std::to_string(spec.height - static_cast<double>(row) - 0.5) + "\n";
    }
    // The unnamed stream closes at the end of this statement, so the records are on disk before
    // the preparation reads them.
    std::ofstream(dir / "records.csv") << recordsText;
    std::optional<double> noData = spec.noData;
    // Float32 cells come back from the file rounded to float; an unrounded double would often
    // equal none of them.
    if (noData && spec.type == GDT_Float32) noData = static_cast<float>(*noData);
    const reference::PlainCount plain =
        reference::CountPlainly(reference::ReadCells(map), noData, floating, rule, records);

    PrepareOptions options;
    options.model = map.string();
    options.occurrences = (dir / "records.csv").string();
    options.decimals = rule.decimals;
    options.bins = rule.bins;
    options.classValues = true;
    options.counting = settings;
    // Gives back the exit status, so callers must write "return fail(...)". The folder goes with
    // it, including the map that differed.
    const auto fail = [&](const std::string& what) {
      std::cerr << "map " << m << " (--seed " << seed + static_cast<std::uint64_t>(m) << " --maps 1): " << what << "\n";
      fs::remove_all(dir);
      return 1;
    };
    std::string why;
    try {
      const Preparation preparation = tallyfold::maps::PrepareInputsWithGdal(options, {});
      if (plain.empty || plain.refused) return fail("prepared a map the plain count refuses");
      // Without this, an output that was not written could be compared with the file left by the
      // map before.
      for (const char* file : {"a.csv", "p.csv", "c.csv"}) fs::remove(dir / file);
      tallyfold::maps::WriteAreas((dir / "a.csv").string(), preparation.tables);
      tallyfold::maps::WritePresences((dir / "p.csv").string(), preparation.tables);
      tallyfold::maps::WriteClassValues((dir / "c.csv").string(), preparation);
      if (Read(dir / "a.csv") != plain.areas) return fail("the areas differ");
      if (Read(dir / "p.csv") != plain.presences) return fail("the presences differ");
      why = reference::ClassValuesMismatch(plain, Read(dir / "c.csv"), preparation.float32);
      if (!why.empty()) return fail("the class values differ: " + why);
      if (preparation.infinite != plain.infinite) return fail("the infinite cells differ");
    } catch (const std::exception& error) {
      // A refusal is right just when the plain count has no cells or refuses too. Any standard
      // exception from the block above lands here, also one thrown while writing the tables.
      if (!plain.empty && !plain.refused) return fail(std::string("refused: ") + error.what());
      // The conditional picks which counter goes up; a map that is both empty and refused counts
      // as empty.
      ++(plain.empty ? empty : refusals);
    }
  }
  fs::remove_all(dir);
  std::cout << maps << " maps agree with the plain count (" << empty << " without a cell with a value and " << refusals
            << " with a class beyond 32 bits, refused by both)\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return tallyfold::cli::GuardedMain("map_count_fuzz", [&] { return Main(argc, argv); });
}
