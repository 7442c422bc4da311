#include "batch/ManifestBatch.h"

#include <charconv>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

#include <CLI/CLI.hpp>

#include "analysis/CoordinatesFile.h"
#include "analysis/RunRecord.h"
#include "batch/CommandLine.h"
#include "batch/MapPreparation.h"
#include "batch/OffscreenGui.h"
#include "batch/StopSignals.h"
#include "checks/FieldChecks.h"
#include "common/Error.h"
#include "common/Version.h"
#include "maps/TableFiles.h"
#include "models/ManyModels.h"
#include "models/MergeSummaries.h"
#include "plot/RunPictures.h"

namespace tallyfold::batch {

namespace {

constexpr const char* kManifestUsage =
    R"(Usage: tallyfold-run --manifest FILE --out-dir DIR [options]

Partial ROC analysis of every model of a manifest, side by side on the cores.

  --manifest FILE     a CSV file with a header: 'name' and either 'presences'
                      and 'areas' (the class tables) or 'model' (a map, with an
                      'occurrences' column or --occurrences); relative paths
                      are relative to the manifest's folder
  --out-dir DIR       folder of every model's files, created when missing:
                      <name>.results.csv (and <name>.coordinates.csv); with
                      several thresholds <name>.t<threshold>.results.csv
  --summary FILE      the summary table, one line per model and threshold
                      (default DIR/summary.csv, DIR/summary-<i>-of-<n>.csv
                      for a shard); it must not exist
  --resume            go on with a run that was cut short in DIR: keep every
                      model run done there with the same settings, run the
                      others, and write the summary whole
  --percent P         percentage of the points each bootstrap pass draws,
                      1 to 100 (default 50)
  --iterations N      number of bootstrap passes (default 1000)
  --threshold T,...   one or more sensitivity floors, 1 - omission threshold,
                      0 to 1 (default 0.95); every model runs at each with the
                      same draws
  --coordinates       also write every model's curve points
  --plot              also draw every model's pictures into <name>.svg: the
                      ROC curve of pass 0 and the histogram of the ratios
  --seed S            seed of the run, a whole number from 0 to
                      18446744073709551615; each model's draws are seeded from
                      S and its name (default: from the entropy source)
  --jobs N            models run at once (default: the usable cores); the
                      memory engine gives each model the cores left over
  --threads N         threads of the memory engine for each model, 1 to 1024
                      (default: the usable cores divided by the jobs)
  --engine E          memory (the default) or store: the store engine runs
                      the window's statements on a working store per model
  --shard i/n         run only the models whose line index (0 for the first
                      model) mod n is i; join the summaries with
                      tallyfold-merge-summaries
  --occurrences FILE  occurrence records for map rows without their own
  The map options of a single run (--band, --x-column, --y-column,
  --occurrences-crs, --decimals, --bins, --skip-bad-records, --strict,
  --one-per-cell) apply to every map row.
  --help              show this text

Exit status: 0 when every model is done at every threshold, 1 when a model
failed or the run was refused, 2 for a bad command line.
)";

constexpr const char* kMergeUsage =
    R"(Usage: tallyfold-merge-summaries --manifest FILE --out FILE SUMMARY...

Joins the summary tables of the shards of a manifest into one, in manifest
order.

  --manifest FILE     the manifest the shards ran
  --out FILE          the joined summary table; it must not exist
  --help              show this text

Exit status: 0 when every model is done, 1 when a model failed or the shards
do not add up to the manifest, 2 for a bad command line.
)";

// The options of one run that a manifest replaces.
void RefuseSingleRunOptions(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string option = args[i].substr(0, args[i].find('='));
    for (const char* single :
         {"--presences", "--areas", "--model", "--out", "--store", "--left-out", "--classes-out"}) {
      if (option == single) {
        throw BadCommandLine{"option " + option + " cannot be used with --manifest: every model " +
                             (option == "--out"                                     ? "writes into --out-dir"
                              : option == "--store"                                 ? "has a working store of its own"
                              : option == "--left-out" || option == "--classes-out" ? "would share the file"
                                                                                    : "comes from the manifest")};
      }
    }
    for (const char* flag : {"--coordinates", "--plot"}) {
      if (option == flag &&
          (args[i].find('=') != std::string::npos || (i + 1 < args.size() && !args[i + 1].starts_with("--")))) {
        throw BadCommandLine{"option " + option + " takes no file with --manifest: each model's goes into --out-dir"};
      }
    }
  }
}

template <typename Whole>
std::optional<Whole> ParseWhole(std::string_view text) {
  Whole value = 0;
  const char* last = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), last, value);
  if (text.empty() || ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

models::ManyModelsSettings ParseManifestArguments(const std::vector<std::string>& args, bool& plot, MapSettings& maps) {
  RefuseSingleRunOptions(args);
  RequireValues(args, {"--manifest", "--out-dir", "--summary", "--percent", "--iterations", "--threshold", "--seed",
                       "--jobs", "--shard", "--occurrences", "--engine", "--threads"});
  for (const std::string& option : kMapValueOptions) RequireValues(args, {option});
  models::ManyModelsSettings settings;
  CLI::App app;
  app.set_help_flag("-h,--help");
  app.set_version_flag("--version", kVersion);
  app.allow_extras();
  std::string manifest, outDir, summary, threshold = "0.95", seed, jobs, shard, occurrences, engine = "memory", threads;
  auto* manifestOption = app.add_option("--manifest", manifest);
  auto* outDirOption = app.add_option("--out-dir", outDir);
  auto* summaryOption = app.add_option("--summary", summary);
  app.add_option("--percent", settings.percent);
  app.add_option("--iterations", settings.iterations);
  app.add_option("--threshold", threshold);
  app.add_flag("--coordinates", settings.coordinates);
  app.add_flag("--resume", settings.resume);
  app.add_flag("--plot", plot);
  auto* seedOption = app.add_option("--seed", seed);
  auto* jobsOption = app.add_option("--jobs", jobs);
  auto* shardOption = app.add_option("--shard", shard);
  auto* occurrencesOption = app.add_option("--occurrences", occurrences);
  app.add_option("--engine", engine);
  auto* threadsOption = app.add_option("--threads", threads);
  AddMapOptions(app, maps);
  ParseLastFirst(app, args);
  if (engine != "memory" && engine != "store") {
    throw BadCommandLine{"--engine takes memory or store, not '" + engine + "'"};
  }
  settings.engine = engine == "store" ? models::ModelEngine::Store : models::ModelEngine::Memory;
  if (threadsOption->count() > 0) {
    settings.threads = ParseWhole<int>(threads);
    if (!settings.threads || *settings.threads < 1 || *settings.threads > 1024) {
      throw BadCommandLine{"--threads needs a whole number from 1 to 1024, not '" + threads + "'"};
    }
    if (settings.engine == models::ModelEngine::Store) {
      throw BadCommandLine{"--threads sets the memory engine's threads: the store engine runs on one"};
    }
  }
  for (const CLI::Option* required : {manifestOption, outDirOption}) {
    if (required->count() == 0) throw BadCommandLine{"option " + required->get_name() + " is missing"};
  }
  settings.manifest = manifest;
  settings.outDir = outDir;
  if (summaryOption->count() > 0) settings.summary = summary;
  if (occurrencesOption->count() > 0) settings.occurrences = occurrences;
  settings.thresholds = SplitList(threshold);
  if (seedOption->count() > 0) {
    settings.seed = ParseWhole<std::uint64_t>(seed);
    if (!settings.seed) {
      throw BadCommandLine{"--seed needs a whole number from 0 to 18446744073709551615, not '" + seed + "'"};
    }
  }
  if (jobsOption->count() > 0) {
    settings.jobs = ParseWhole<int>(jobs);
    if (!settings.jobs || *settings.jobs < 1)
      throw BadCommandLine{"--jobs needs a whole number of at least 1, not '" + jobs + "'"};
  }
  if (shardOption->count() > 0) {
    const std::size_t slash = shard.find('/');
    const auto index = ParseWhole<int>(std::string_view(shard).substr(0, slash));
    const auto count =
        slash == std::string::npos ? std::nullopt : ParseWhole<int>(std::string_view(shard).substr(slash + 1));
    if (!index || !count || *count < 1 || *index >= *count) {
      throw BadCommandLine{"--shard needs i/n with whole numbers 0 <= i < n, such as 0/4, not '" + shard + "'"};
    }
    settings.shard = {*index, *count};
  }
  return settings;
}

}  // namespace

bool WantsManifest(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--manifest" || arg.starts_with("--manifest=")) return true;
  }
  return false;
}

int RunManifestBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress) {
  models::ManyModelsSettings settings;
  bool plot = false;
  MapSettings mapSettings;
  maps::PrepareOptions mapOptions;
  if (const auto status = ReadCommandLine("tallyfold-run", kManifestUsage, out, err, [&] {
        settings = ParseManifestArguments(args, plot, mapSettings);
        mapOptions = ToPrepareOptions(mapSettings);
      })) {
    return *status;
  }
  // The window's field checks, with the C locale's "." and ",".
  const checks::NumberFormat format;
  std::vector<std::pair<Box, const std::string*>> fields = {{Box::TestPercent, &settings.percent},
                                                            {Box::Iterations, &settings.iterations}};
  for (const std::string& threshold : settings.thresholds) fields.emplace_back(Box::AUC, &threshold);
  for (const auto& [box, text] : fields) {
    if (const auto complaint = checks::CheckField(box, *text, format)) {
      err << complaint->message << "\n";
      return kBadCommandLine;
    }
  }
  std::optional<OffscreenGui> gui;
  if (plot) {
    gui.emplace();
    settings.pictures = [](const analysis::RunRecord& record, const std::optional<std::filesystem::path>& coordinates,
                           const std::filesystem::path& picture) {
      std::vector<plot::Curve> curves;
      if (coordinates) {
        // The curves only add to the picture: without them it is drawn all the same.
        try {
          curves = analysis::ReadBootstrapCurves(*coordinates, plot::kMostBootstrapCurves);
        } catch (const std::exception&) {
        }
      }
      plot::SaveRunPictures(picture, plot::kDefaultPictureSize, record, curves);
    };
  }
  // Each map's report goes out whole, with its model's name, when it is read.
  std::mutex reportMutex;
  settings.maps = [&](const models::ManifestRow& row) {
    MapSettings mine = mapSettings;
    mine.model = row.model.string();
    mine.occurrences = row.occurrences.string();
    maps::PrepareOptions options = mapOptions;
    options.model = mine.model;
    options.occurrences = mine.occurrences;
    std::ostringstream report;
    std::optional<maps::Preparation> preparation = PrepareFromMap(mine, options, report, false);
    std::string text = report.str();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (!preparation) throw Error(text);
    if (!text.empty()) {
      const std::lock_guard lock(reportMutex);
      for (std::istringstream lines(text); std::getline(lines, text);) {
        err << "tallyfold-run: model " << row.name << ": " << text << "\n";
      }
    }
    return std::move(preparation->tables);
  };
  settings.writeTables = [](const importer::InputTables& tables, const std::filesystem::path& presences,
                            const std::filesystem::path& areas) {
    maps::WritePresences(presences.string(), tables);
    maps::WriteAreas(areas.string(), tables);
  };
  const StopSignals stopSignals;
  settings.stop = []() -> std::optional<std::string> {
    const int signal = StopSignals::Received();
    if (signal == 0) return std::nullopt;
    return "the run was stopped by " + StopSignals::Name(signal);
  };
  return models::RunManyModels(settings, out, err, progress ? &err : nullptr);
}

int RunMergeBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string manifest, outFile;
  std::vector<std::string> summaries;
  const auto parse = [&] {
    RequireValues(args, {"--manifest", "--out"});
    CLI::App app;
    app.set_help_flag("-h,--help");
    app.set_version_flag("--version", kVersion);
    app.allow_extras();
    auto* manifestOption = app.add_option("--manifest", manifest);
    auto* outOption = app.add_option("--out", outFile);
    app.add_option("summaries", summaries);
    ParseLastFirst(app, args);
    for (const CLI::Option* required : {manifestOption, outOption}) {
      if (required->count() == 0) throw BadCommandLine{"option " + required->get_name() + " is missing"};
    }
    if (summaries.empty()) throw BadCommandLine{"no summary table to join"};
  };
  if (const auto status = ReadCommandLine("tallyfold-merge-summaries", kMergeUsage, out, err, parse)) return *status;
  return models::MergeSummaries(manifest, {summaries.begin(), summaries.end()}, outFile, err);
}

}  // namespace tallyfold::batch
