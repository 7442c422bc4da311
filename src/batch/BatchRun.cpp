#include "batch/BatchRun.h"

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <QSize>

#include "analysis/CoordinatesFile.h"
#include "analysis/MainWindowState.h"
#include "analysis/MemoryEngine.h"
#include "analysis/RatioSummary.h"
#include "analysis/RunDriver.h"
#include "analysis/RunRecord.h"
#include "batch/BatchHost.h"
#include "batch/CommandLine.h"
#include "batch/ManifestBatch.h"
#include "batch/MapPreparation.h"
#include "batch/OffscreenGui.h"
#include "batch/StopSignals.h"
#include "checks/FieldChecks.h"
#include "checks/InputChecks.h"
#include "common/Error.h"
#include "common/NumberForms.h"
#include "common/OutputChecks.h"
#include "common/ScratchFolder.h"
#include "common/Version.h"
#include "maps/TableFiles.h"
#include "plot/RunPictures.h"
#include "store/Connection.h"
#include "store/Schema.h"
#include "store/StoreLock.h"

namespace tallyfold::batch {

namespace {

namespace fs = std::filesystem;

constexpr int kDone = 0;
constexpr int kNotDone = 1;
constexpr int kSignalBase = 128;

const std::string kUsage = std::string(R"(Usage: tallyfold-run --presences FILE --areas FILE --out FILE [options]
       tallyfold-run --model RASTER --occurrences FILE --out FILE [options]

Partial ROC analysis of a suitability model without a window: pass 0 with all
presence points, then one bootstrap pass per iteration.

  --presences FILE    presences file: a header line, then "id,value" lines
  --areas FILE        area-dependent file: a header line, then "class,pixels" lines
  --model RASTER      in place of --presences and --areas: the suitability map
                      (any raster GDAL reads), with
  --occurrences FILE  its occurrence records (CSV or tab-separated, with a
                      header line); the map options below apply
  --out FILE          results file to write; it must not exist
  --percent P         percentage of the points each bootstrap pass draws,
                      1 to 100 (default 50)
  --iterations N      number of bootstrap passes (default 1000)
  --threshold T       sensitivity floor, 1 - omission threshold, 0 to 1
                      (default 0.95)
  --coordinates FILE  also write every pass's curve points to FILE; it must
                      not exist
  --seed S            seed of the random draws, a whole number from 0 to
                      18446744073709551615; the same seed and inputs give the
                      same output files (default: seeded from the clock)
  --engine E          memory (the default): the run's tables are held in
                      memory, the passes computed on every core; store: every
                      step runs as statements against a working store, as in
                      the window. Both write the same files
  --threads N         threads of the memory engine, 1 to 1024 (default: one
                      per core); the files do not depend on it
  --store FILE        working store to use, created when missing; implies
                      --engine store (default: a fresh temporary store,
                      removed afterwards)
  --plot FILE         also draw the ROC curve of pass 0 and the histogram of
                      the bootstrap ratios side by side into FILE, SVG when
                      its name ends in .svg, PNG when it ends in .png; it must
                      not exist
  --plot-size WxH     the picture's size in pixels, 600x400 to 6000x6000
                      (default 1600x700)
  --help              show this text
  --version           show the program's version

Map options, with --model:
)") + kMapOptionsUsage + R"(
Exit status: 0 when the run is done, 1 when it was refused or failed, 2 for a
bad command line.
)";

std::optional<std::uint64_t> ParseSeed(const std::string& text) {
  std::uint64_t value = 0;
  const char* last = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), last, value);
  if (text.empty() || ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

// "WxH" in pixels, inside the range the pictures are laid out for.
std::optional<std::pair<int, int>> ParsePlotSize(const std::string& text) {
  const std::size_t cross = text.find_first_of("xX");
  if (cross == std::string::npos) return std::nullopt;
  int width = 0;
  int height = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const auto [widthEnd, widthError] = std::from_chars(first, first + cross, width);
  const auto [heightEnd, heightError] = std::from_chars(first + cross + 1, last, height);
  if (widthError != std::errc() || widthEnd != first + cross || heightError != std::errc() || heightEnd != last) {
    return std::nullopt;
  }
  if (width < 600 || width > 6000 || height < 400 || height > 6000) return std::nullopt;
  return std::pair{width, height};
}

constexpr const char* kValueOptions[] = {"--presences", "--areas",       "--out",      "--percent", "--iterations",
                                         "--threshold", "--coordinates", "--seed",     "--store",   "--engine",
                                         "--threads",   "--plot",        "--plot-size"};

// Takes "--name value" and "--name=value"; the three numbers are checked
// afterwards, as the window's fields would be.
struct Arguments {
  BatchSettings run;
  std::optional<MapSettings> map;  // with --model
};

Arguments ParseArguments(const std::vector<std::string>& args) {
  std::vector<std::string> valueOptions(std::begin(kValueOptions), std::end(kValueOptions));
  valueOptions.insert(valueOptions.end(), kMapValueOptions.begin(), kMapValueOptions.end());
  RequireValues(args, valueOptions);
  Arguments arguments;
  BatchSettings& settings = arguments.run;
  MapSettings map;
  CLI::App app;
  app.set_help_flag("-h,--help");
  app.set_version_flag("--version", kVersion);
  app.allow_extras();
  std::string coordinates;
  std::string seed;
  std::string storePath;
  std::string plot;
  std::string plotSize;
  auto* presencesOption = app.add_option("--presences", settings.presences);
  auto* areasOption = app.add_option("--areas", settings.areas);
  auto* outOption = app.add_option("--out", settings.out);
  app.add_option("--percent", settings.percent);
  app.add_option("--iterations", settings.iterations);
  app.add_option("--threshold", settings.threshold);
  auto* coordinatesOption = app.add_option("--coordinates", coordinates);
  auto* seedOption = app.add_option("--seed", seed);
  auto* storeOption = app.add_option("--store", storePath);
  std::string engine;
  std::string threads;
  auto* engineOption = app.add_option("--engine", engine);
  auto* threadsOption = app.add_option("--threads", threads);
  auto* modelOption = app.add_option("--model", map.model);
  auto* occurrencesOption = app.add_option("--occurrences", map.occurrences);
  AddMapOptions(app, map);
  auto* plotOption = app.add_option("--plot", plot);
  auto* plotSizeOption = app.add_option("--plot-size", plotSize);
  ParseLastFirst(app, args, {.optionPrefix = "--", .excerpt = true});
  const bool fromMap = modelOption->count() > 0 || occurrencesOption->count() > 0;
  if (fromMap) {
    for (const CLI::Option* inPlace : {presencesOption, areasOption}) {
      if (inPlace->count() > 0) {
        throw BadCommandLine{"option " + inPlace->get_name() + " cannot be used with --model and --occurrences"};
      }
    }
  }
  for (const CLI::Option* required : fromMap ? std::vector{modelOption, occurrencesOption, outOption}
                                             : std::vector{presencesOption, areasOption, outOption}) {
    if (required->count() == 0) throw BadCommandLine{"option " + required->get_name() + " is missing"};
  }
  if (fromMap) arguments.map = map;
  if (coordinatesOption->count() > 0) settings.coordinates = coordinates;
  if (storeOption->count() > 0) settings.store = storePath;
  if (engineOption->count() > 0) {
    if (engine != "memory" && engine != "store") {
      throw BadCommandLine{"--engine takes memory or store, not '" + Excerpt(engine) + "'"};
    }
    if (engine == "memory" && settings.store) {
      throw BadCommandLine{"--store keeps the store engine's tables: it cannot go with --engine memory"};
    }
  }
  // The working store is the store engine's: naming one chooses it.
  settings.storeEngine = engine == "store" || settings.store.has_value();
  if (threadsOption->count() > 0) {
    const auto count = ParseSeed(threads);
    if (!count || *count < 1 || *count > 1024) {
      throw BadCommandLine{"--threads needs a whole number from 1 to 1024, not '" + Excerpt(threads) + "'"};
    }
    if (settings.storeEngine) {
      throw BadCommandLine{"--threads sets the memory engine's threads: the store engine runs on one"};
    }
    settings.threads = static_cast<unsigned>(*count);
  }
  if (plotOption->count() > 0) {
    if (!plot::PictureFormatOf(plot)) {
      throw BadCommandLine{"--plot needs a file name ending in .svg or .png, not '" + plot + "'"};
    }
    settings.plot = plot;
  }
  if (plotSizeOption->count() > 0) {
    if (!settings.plot) throw BadCommandLine{"--plot-size needs --plot"};
    const auto size = ParsePlotSize(plotSize);
    if (!size) {
      throw BadCommandLine{
          "--plot-size needs a width from 600 to 6000 and a height from 400 to 6000 such as "
          "1600x700, not '" +
          plotSize + "'"};
    }
    settings.plotWidth = size->first;
    settings.plotHeight = size->second;
  }
  if (seedOption->count() > 0) {
    settings.seed = ParseSeed(seed);
    if (!settings.seed) {
      throw BadCommandLine{"--seed needs a whole number from 0 to 18446744073709551615, not '" + Excerpt(seed) + "'"};
    }
  }
  return arguments;
}

// A fresh store in its own folder, so parallel runs never share one (nor the
// compaction's ttt.mdb beside it); removed with everything in it.
class TemporaryStore : public ScratchFolder {
 public:
  TemporaryStore() : ScratchFolder("tallyfold-run", "Cannot create a folder for the working store") {}
};

constexpr const char* kPictureExists = "Picture file exists. Give a different name.";

// The picture is one more output: refused before the run when it is there
// already (a link counts, dangling or not) or names another output file.
std::optional<std::string> PictureRefusal(const BatchSettings& settings) {
  if (!settings.plot) return std::nullopt;
  const fs::path picture(*settings.plot);
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(picture, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    throw Error("Cannot test whether the file " + *settings.plot + " exists", ec.message());
  }
  if (fs::exists(status)) return kPictureExists;
  auto same = [&](const std::string& other) {
    std::error_code ignored;
    return fs::weakly_canonical(fs::absolute(picture), ignored) ==
           fs::weakly_canonical(fs::absolute(fs::path(other)), ignored);
  };
  for (const auto* other : {&settings.out, settings.coordinates ? &*settings.coordinates : nullptr}) {
    if (other != nullptr && same(*other)) {
      return "The picture file " + *settings.plot + " is another output of the run: give it a name of its own.";
    }
  }
  return std::nullopt;
}

// The run's refusal and failure after a path test, as the run itself words them.
constexpr const char* kRefused = "Please check given input values";
constexpr const char* kFailed = "Error occured.!!! Exiting.";

// Every file the run writes, in the order their faults are told.
std::vector<std::string> OutputsOf(const BatchSettings& settings, const std::optional<MapSettings>& map) {
  std::vector<std::string> outputs = {settings.out};
  if (map) {
    for (const std::string* optional : {&map->leftOut, &map->classesOut}) {
      if (!optional->empty()) outputs.push_back(*optional);
    }
  }
  if (settings.coordinates) outputs.push_back(*settings.coordinates);
  if (settings.plot) outputs.push_back(*settings.plot);
  return outputs;
}

int Run(const BatchSettings& settings, std::ostream& out, std::ostream& err, bool showProgress,
        const maps::Preparation* prepared = nullptr) {
  // A signal from here on ends the run between steps, so that what the run
  // made (the temporary store, an output file without results) is removed.
  const StopSignals stopSignals;
  std::optional<TemporaryStore> temporary;
  // One run per store, from before the store is made to after its connection
  // has closed: declared between the folder and the state for that order.
  std::optional<store::StoreLock> lock;
  MainWindowState state;
  // The memory engine needs no store at all.
  if (settings.storeEngine && settings.store) {
    const fs::path file(*settings.store);
    state.storeFolder = file.parent_path();
    state.storeFileName = file.filename().string();
    lock.emplace(file);
    std::error_code ec;
    if (!fs::exists(file, ec)) store::CreateStoreFile(file);
  } else if (settings.storeEngine) {
    temporary.emplace();
    state.storeFolder = temporary->Folder();
    lock.emplace(state.StorePath());
    store::CreateStoreFile(state.StorePath());
  }
  if (settings.storeEngine) state.dbConnection = store::Connection::Open(state.StorePath());

  std::optional<OffscreenGui> gui;
  if (settings.plot) gui.emplace();

  BatchHost host(settings, state, err, showProgress);
  analysis::RunRecord record;
  analysis::RunEnd end = analysis::RunEnd::Failed;
  if (settings.storeEngine) {
    end = analysis::RunGenerate(state, host, &record);
  } else if (prepared != nullptr) {
    // The prepared tables go to the engine as they are: no files between.
    analysis::MemoryEngine engine(prepared->tables, settings.threads);
    end = analysis::RunWithEngine(engine, state, host, &record);
  } else {
    analysis::MemoryEngine engine(settings.threads);
    end = analysis::RunWithEngine(engine, state, host, &record);
  }
  host.EndProgress();
  if (end == analysis::RunEnd::Failed && StopSignals::Received() != 0) {
    // The shell's convention for a program ended by a signal.
    const int signal = StopSignals::Received();
    err << "tallyfold-run: stopped by " << StopSignals::Name(signal) << "\n";
    return kSignalBase + signal;
  }
  if (end != analysis::RunEnd::Done) return kNotDone;
  if (prepared != nullptr) PrintRecordCounts(*prepared, out);
  analysis::PrintSummary(analysis::Summarize(record), out);
  if (settings.plot) {
    std::vector<std::vector<analysis::Point>> curves;
    if (settings.coordinates) {
      // The curves only add to the picture: without them it is drawn all the same.
      try {
        curves = analysis::ReadBootstrapCurves(*settings.coordinates, plot::kMostBootstrapCurves);
      } catch (const std::exception& failure) {
        err << "tallyfold-run: " << failure.what() << "; the picture is drawn without the bootstrap curves\n";
      }
    }
    plot::SaveRunPictures(*settings.plot, QSize(settings.plotWidth, settings.plotHeight), record, curves);
  }
  return kDone;
}

// The map and its records prepared, then the run on the prepared tables: the
// same run, byte for byte, as on the files that tallyfold-prepare writes from
// the same inputs.
int RunFromMap(BatchSettings settings, const MapSettings& map, const maps::PrepareOptions& options, std::ostream& out,
               std::ostream& err, bool showProgress) {
  const auto preparation = PrepareFromMap(map, options, err, showProgress);
  if (!preparation) return kNotDone;
  if (!settings.storeEngine) {
    // The memory engine takes the tables themselves; the input checks before
    // the run see the files they came from (a map named by a GDAL path that
    // is not a file counts as its records file).
    std::error_code ec;
    settings.presences = map.occurrences;
    settings.areas = fs::is_regular_file(map.model, ec) ? map.model : map.occurrences;
    return Run(settings, out, err, showProgress, &*preparation);
  }
  // The store engine imports files: the pair goes to a private folder.
  const TemporaryStore pair;
  settings.presences = (pair.Folder() / "presences.csv").string();
  settings.areas = (pair.Folder() / "areas.csv").string();
  maps::WritePresences(settings.presences, preparation->tables);
  maps::WriteAreas(settings.areas, preparation->tables);
  return Run(settings, out, err, showProgress, &*preparation);
}

}  // namespace

int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (WantsManifest(args)) {
    return RunManifestBatch(args, out, err, &err == &std::cerr && isatty(STDERR_FILENO) == 1);
  }
  BatchSettings settings;
  std::optional<MapSettings> map;
  maps::PrepareOptions mapOptions;
  if (const auto status = ReadCommandLine("tallyfold-run", kUsage, out, err, [&] {
        auto arguments = ParseArguments(args);
        settings = std::move(arguments.run);
        map = std::move(arguments.map);
        if (map) mapOptions = ToPrepareOptions(*map);
      })) {
    return *status;
  }
  // The window's field checks, with the C locale's "." and ",".
  const checks::NumberFormat format;
  for (const auto& [box, text] :
       {std::pair{Box::TestPercent, &settings.percent}, std::pair{Box::Iterations, &settings.iterations},
        std::pair{Box::AUC, &settings.threshold}}) {
    if (const auto complaint = checks::CheckField(box, *text, format)) {
      err << complaint->message << "\n";
      return kBadCommandLine;
    }
    // A number the run could not read at all ("1e309") is refused as well,
    // before any file is made.
    try {
      TextNumber(*text);
    } catch (const Error& error) {
      err << error.what() << "\n";
      return kBadCommandLine;
    }
  }
  const bool showProgress = &err == &std::cerr && isatty(STDERR_FILENO) == 1;
  try {
    if (const auto refusal = PictureRefusal(settings)) {
      err << *refusal << "\n";
      return kNotDone;
    }
    // Every output is tested before any file is made, the store included.
    if (!map) {
      std::optional<checks::Refusal> refusal;
      try {
        refusal = checks::CheckInputs({settings.presences, settings.out, settings.areas,
                                       settings.coordinates.has_value(), settings.coordinates.value_or("")});
      } catch (const Error& failure) {
        err << kFailed << "\n" << failure.what() << "\n";
        return kNotDone;
      }
      if (refusal) {
        err << refusal->message << "\n" << kRefused << "\n";
        return kNotDone;
      }
    }
    RequireNewOutputs(OutputsOf(settings, map));
    if (map) return RunFromMap(settings, *map, mapOptions, out, err, showProgress);
    return Run(settings, out, err, showProgress);
  } catch (const std::exception& failure) {
    err << "tallyfold-run: " << failure.what() << "\n";
    return kNotDone;
  }
}

}  // namespace tallyfold::batch
