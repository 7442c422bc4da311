// Times tallyfold-prepare on a big generated Float32 GeoTIFF against
// `gdalinfo -stats` on the same file, run after run in turn, and reports the
// medians of time and peak memory and their ratio.
//
//   map_bench [--side N]... [--records R] [--runs K] [--prepare PATH] [--gdalinfo PATH]
//             [--folder DIR] [--option ARG]...
//
// A row for each map of N x N cells (by default 1000, 4000 and 10000: the
// common sizes of 10^6 and 1.6 x 10^7 cells and 10^8 cells, about 400 MB), made
// in a fresh temporary folder and removed afterwards: a smooth suitability
// surface in (0, 1) with noise, so that most cells hold a value of their own,
// and a tenth of the map (a band along the left edge) without a value.
// R records (default 10^4) are spread over the whole map, some off it.
// --folder DIR keeps the maps and records in DIR/side-N (made when missing)
// and uses them again on the next call. Each --option ARG is handed to
// tallyfold-prepare (for example --option --decimals --option 3).
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "ChildProcess.h"
#include "cli/CommandLine.h"

namespace {

namespace fs = std::filesystem;
using tallyfold::bench::Median;

struct Measure {
  double seconds;
  double peakMiB;
};

// Either program may be a bare name found in PATH.
Measure Run(const std::vector<std::string>& args) {
  const auto m = tallyfold::bench::RunChild(args, "failed", true);
  return {m.seconds, static_cast<double>(m.peakKiB) / 1024};
}

std::uint64_t SplitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double Uniform(std::uint64_t& state) { return static_cast<double>(SplitMix(state) >> 11) * 0x1.0p-53; }

constexpr double kOriginX = 300000;
constexpr double kOriginY = 6000000;
constexpr double kCell = 10;

void MakeMap(const fs::path& path, int side) {
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  char** options = CSLSetNameValue(nullptr, "BIGTIFF", "IF_SAFER");
  GDALDatasetH dataset = GDALCreate(driver, path.c_str(), side, side, 1, GDT_Float32, options);
  CSLDestroy(options);
  if (dataset == nullptr) {
    std::cerr << "cannot create " << path << "\n";
    std::exit(1);
  }
  double transform[6] = {kOriginX, kCell, 0, kOriginY, 0, -kCell};
  GDALSetGeoTransform(dataset, transform);
  OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(utm, 32633);
  GDALSetSpatialRef(dataset, utm);
  OSRDestroySpatialReference(utm);
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  GDALSetRasterNoDataValue(band, -9999);
  std::uint64_t state = 42;
  std::vector<float> row(static_cast<std::size_t>(side));
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      if (x < side / 10) {
        row[x] = -9999;
        continue;
      }
      const double surface = 3 * std::sin(x / 900.0) * std::cos(y / 700.0) + std::sin((x + y) / 2500.0);
      const double noise = Uniform(state) - 0.5;
      row[x] = static_cast<float>(1 / (1 + std::exp(-(surface + noise))));
    }
    if (GDALRasterIO(band, GF_Write, 0, y, side, 1, row.data(), side, 1, GDT_Float32, 0, 0) != CE_None) {
      std::cerr << "cannot write " << path << "\n";
      std::exit(1);
    }
  }
  GDALClose(dataset);
}

void MakeRecords(const fs::path& path, int side, int records) {
  std::ofstream out(path);
  out << "id\tspecies\tx\ty\n";
  std::uint64_t state = 7;
  const double extent = side * kCell;
  for (int i = 0; i < records; ++i) {
    // A little beyond the map on every side, so some records fall off it.
    const double x = kOriginX - 0.02 * extent + Uniform(state) * 1.04 * extent;
    const double y = kOriginY + 0.02 * extent - Uniform(state) * 1.04 * extent;
    out << i + 1 << "\tSpecies one\t" << x << "\t" << y << "\n";
  }
}

struct Row {
  int side;
  double prepareTime, prepareMemory, infoTime, infoMemory;
};

// tallyfold-run --model with one engine and thread count, beside the others.
struct EngineRun {
  std::string label;
  std::vector<std::string> args;
  std::vector<double> time, memory;
};

struct EngineRuns {
  std::string program;  // tallyfold-run
  int iterations = 1000;
  bool noGdalinfo = false;
  std::vector<EngineRun> runs;
};

// The runs of the programs on a map of side x side cells, in turn.
Row Bench(int side, int records, int runs, const std::string& prepare, const std::string& gdalinfo,
          const std::vector<std::string>& extra, const fs::path& folder, EngineRuns engines) {
  fs::create_directories(folder);
  const fs::path map = folder / "map.tif";
  const fs::path occurrences = folder / "occurrences.tsv";
  if (!fs::exists(map) || !fs::exists(occurrences)) {
    std::printf("making a %d x %d Float32 map and %d records in %s\n", side, side, records, folder.c_str());
    MakeMap(map, side);
    MakeRecords(occurrences, side, records);
  }

  // One unmeasured read of each first, so that both find the file in the
  // page cache alike.
  std::vector<double> prepareTime, prepareMemory, infoTime, infoMemory;
  for (int run = -1; run < runs; ++run) {
    const fs::path presences = folder / "presences.csv";
    const fs::path areas = folder / "areas.csv";
    std::vector<std::string> args = {
        prepare,           "--model",          map.string(),  "--occurrences", occurrences.string(),
        "--presences-out", presences.string(), "--areas-out", areas.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const Measure a = Run(args);
    fs::remove(presences);
    fs::remove(areas);
    // gdalinfo keeps the statistics it computed beside the map; without them
    // it computes them again.
    fs::remove(fs::path(map.string() + ".aux.xml"));
    const Measure b = engines.noGdalinfo ? Measure{0, 0} : Run({gdalinfo, "-stats", map.string()});
    fs::remove(fs::path(map.string() + ".aux.xml"));
    for (EngineRun& engine : engines.runs) {
      const fs::path results = folder / "results.csv";
      std::vector<std::string> runArgs = {engines.program,
                                          "--model",
                                          map.string(),
                                          "--occurrences",
                                          occurrences.string(),
                                          "--out",
                                          results.string(),
                                          "--iterations",
                                          std::to_string(engines.iterations),
                                          "--seed",
                                          "7"};
      runArgs.insert(runArgs.end(), engine.args.begin(), engine.args.end());
      const Measure m = Run(runArgs);
      fs::remove(results);
      if (run < 0) continue;
      engine.time.push_back(m.seconds);
      engine.memory.push_back(m.peakMiB);
      std::printf("%d x %d, run %d: tallyfold-run --engine %s %.2f s %.0f MiB\n", side, side, run + 1,
                  engine.label.c_str(), m.seconds, m.peakMiB);
    }
    if (run < 0) continue;
    prepareTime.push_back(a.seconds);
    prepareMemory.push_back(a.peakMiB);
    infoTime.push_back(b.seconds);
    infoMemory.push_back(b.peakMiB);
    std::printf("%d x %d, run %d: tallyfold-prepare %.3f s %.0f MiB, gdalinfo -stats %.3f s %.0f MiB\n", side, side,
                run + 1, a.seconds, a.peakMiB, b.seconds, b.peakMiB);
  }
  for (const EngineRun& engine : engines.runs) {
    std::printf(
        "%d x %d, medians of %d runs: tallyfold-run --engine %s (%d passes) %.2f s, %.0f MiB: %.2fx the time and "
        "%.2fx the peak of tallyfold-prepare\n",
        side, side, runs, engine.label.c_str(), engines.iterations, Median(engine.time), Median(engine.memory),
        Median(engine.time) / Median(prepareTime), Median(engine.memory) / Median(prepareMemory));
  }
  return {side, Median(prepareTime), Median(prepareMemory), Median(infoTime), Median(infoMemory)};
}

}  // namespace

int Main(int argc, char** argv) {
  std::string prepare = (fs::path(argv[0]).parent_path().parent_path() / "tallyfold-prepare").string();
  std::string gdalinfo = "gdalinfo";
  std::vector<int> sides = {1000, 4000, 10000};
  int records = 10000;
  int runs = 5;
  std::vector<std::string> extra;
  fs::path kept;
  CLI::App app("Times tallyfold-prepare on generated Float32 maps against gdalinfo -stats.", "map_bench");
  tallyfold::cli::AddVersion(app);
  app.add_option("--side", sides, "cells along each side of a map (repeatable: a row each)")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--records", records, "occurrence records")->check(CLI::PositiveNumber)->capture_default_str();
  app.add_option("--runs", runs, "runs of each program")->check(CLI::PositiveNumber)->capture_default_str();
  app.add_option("--prepare", prepare, "the tallyfold-prepare to time")->capture_default_str();
  app.add_option("--gdalinfo", gdalinfo, "the gdalinfo to time")->capture_default_str();
  app.add_option("--option", extra, "an extra tallyfold-prepare argument (repeatable)");
  app.add_option("--folder", kept, "keep the maps and records in this folder");
  std::vector<std::string> engineNames;
  std::vector<int> threadCounts;
  EngineRuns engines;
  app.add_option("--engine", engineNames, "time tallyfold-run --model with this engine too (repeatable)");
  app.add_option("--threads", threadCounts, "threads of each engine run (repeatable; default 1)");
  app.add_option("--iterations", engines.iterations, "bootstrap passes of each engine run")->capture_default_str();
  app.add_flag("--no-gdalinfo", engines.noGdalinfo, "leave gdalinfo -stats out");
  if (const auto status = tallyfold::cli::Parse(app, argc, argv)) return *status;
  if (threadCounts.empty()) threadCounts = {1};
  engines.program = (fs::path(prepare).parent_path() / "tallyfold-run").string();
  for (const std::string& engine : engineNames) {
    for (const int threads : threadCounts) {
      engines.runs.push_back({engine + " x" + std::to_string(threads),
                              {"--engine", engine, "--threads", std::to_string(threads)},
                              {},
                              {}});
    }
  }

  GDALAllRegister();
  std::string pattern = (fs::temp_directory_path() / "tallyfold-mapbench-XXXXXX").string();
  const fs::path folder = kept.empty() ? fs::path(mkdtemp(pattern.data())) : kept;
  std::vector<Row> rows;
  for (const int side : sides) {
    const fs::path place = folder / ("side-" + std::to_string(side));
    rows.push_back(Bench(side, records, runs, prepare, gdalinfo, extra, place, engines));
    if (kept.empty()) {
      fs::remove(place / "map.tif");
      fs::remove(place / "occurrences.tsv");
    }
  }
  std::printf("medians of %d runs:\n%13s %14s %10s %14s %10s %7s\n", runs, "cells", "prepare (s)", "(MiB)",
              "gdalinfo (s)", "(MiB)", "ratio");
  for (const Row& row : rows) {
    std::printf("%6d x %-6d %14.3f %10.0f %14.3f %10.0f %7.2f\n", row.side, row.side, row.prepareTime,
                row.prepareMemory, row.infoTime, row.infoMemory, row.prepareTime / row.infoTime);
  }
  if (kept.empty()) fs::remove_all(folder);
  return 0;
}

int main(int argc, char** argv) {
  return tallyfold::cli::GuardedMain("map_bench", [&] { return Main(argc, argv); });
}
