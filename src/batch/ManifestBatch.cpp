/*
 * Runs the analysis for every model listed in a manifest, by turning the command line into a
 * ManyModelsSettings and handing it to models::RunManyModels. ManifestCommand collects and checks
 * the options in Read, then Run passes copies and references to RunManifest, which fills in the
 * callbacks the runner uses to read maps, write tables, draw pictures, tell progress and notice a
 * stop. The callbacks hold references to the caller's map settings and streams and to mutexes
 * local to RunManifest, so they are valid only during that call. One mutex guards the map reports
 * on the error stream and another the progress lines on the output.
 */
#include "batch/ManifestBatch.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

#include <CLI/CLI.hpp>

#include "analysis/CoordinatesFile.h"
#include "analysis/RunRecord.h"
#include "batch/Commands.h"
#include "batch/MapPreparation.h"
#include "batch/StopSignals.h"
#include "checks/FieldChecks.h"
#include "cli/WholeNumber.h"
#include "common/Error.h"
#include "common/NumberForms.h"
#include "common/TextForms.h"
#include "maps/CalibrationRecords.h"
#include "maps/MapValues.h"
#include "maps/TableFiles.h"
#include "models/ManyModels.h"
#include "models/Selection.h"
#include "models/SummaryTable.h"
#include "plot/PictureModule.h"

namespace tallyfold::batch {

namespace {

// Returns the complaint without throwing it, so callers write `throw` themselves and the compiler
// sees that the path ends there. With "--store" the text reads "option --store cannot be used with
// --manifest: every model has a working store of its own".
cli::BadCommandLine NotWithManifest(const std::string& option, const std::string& why) {
  return {"option " + option + " cannot be used with --manifest: " + why};
}

// The defaults told here for --significance, --tolerance and --delta-aicc must agree with the
// initial values of settings_.rule, because ReadSelection writes there only for options that were
// given.
constexpr const char* kManifestUsage =
    R"(Usage: tallyfold-run --manifest FILE --out-dir DIR [options]

Partial ROC analysis of every model of a manifest, side by side on the cores.

  --manifest FILE     a CSV file with a header: 'name' and either 'presences'
                      and 'areas' (the class tables) or 'model' (a map, with an
                      'occurrences' column or --occurrences); relative paths
                      are relative to the manifest's folder; an optional
                      'calibration' (a class-value file) or
                      'calibration_occurrences' (records placed on the
                      model's map) column gives the omission rate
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
  --summary-plot FILE one picture of every model and threshold (.svg or
                      .png): pass 0's ratio as a dot, the 2.5 to 97.5 %
                      bootstrap interval as a line, and a line at 1
  --summary-plot-order O
                      the picture's rows in manifest order (the default) or
                      by ratio, the highest first
  --plot              also draw every model's pictures into <name>.svg: the
                      ROC curve of pass 0 and the histogram of the ratios
  --seed S            seed of the run, a whole number from 0 to
                      18446744073709551615; each model's draws are seeded from
                      S and its name (default: from the entropy source)
  --jobs N            models run at once (default: the usable cores); the
                      memory engine gives each model the cores left over
  --threads N         threads of the memory engine for each model, 1 to 1024
                      (default: the usable cores divided by the jobs)
  --engine E          memory (the default), exact or store: the store engine
                      runs the window's statements on a working store per
                      model; the exact engine's passes visit only the classes
                      that hold a sampled point and give every area and ratio
                      exactly rounded (the others' last digits may differ
                      within 1e-12); with --coordinates it writes every
                      class's point, at the memory engine's cost
  --shard i/n         run only the models whose line index (0 for the first
                      model) mod n is i; join the summaries with
                      tallyfold-merge-summaries
  --occurrences FILE  occurrence records for map rows without their own
  --selection FILE    the selection table, one line per model (per group with
                      a 'group' column), a new file: the figures at the first
                      threshold, the omission rate at each omission E, the AICc
                      from the raw map (a 'parameters' column gives k, a
                      'raw_model' column the raw map of a transformed one),
                      each step of the rule and the rank
  --omission-threshold E,...
                      omission Es for the table, 0 to 1 (default 1 - the first
                      threshold); the rule uses the first
  --selection-order O OR_AICc (the default: significant, omission rate <= E,
                      delta AICc <= 2), AICc (significant, delta AICc) or OR
                      (significant, omission rate <= E, the lowest rate)
  --significance P    the largest p-value of a significant model (0.05)
  --tolerance T       when no model's omission rate is <= E, those within T of
                      the lowest pass (default 0.01; none: no model passes)
  --delta-aicc D      the largest delta AICc selected (default 2)
  --progress-lines    tell each model's progress on the output, a line at a
                      time, for a front that shows it: "model<TAB>NAME<TAB>
                      pass<TAB>P<TAB>N" now and then while it runs, then
                      "model<TAB>NAME<TAB>ended<TAB>STATUS"
  The map options of a single run (--band, --x-column, --y-column,
  --occurrences-crs, --decimals, --bins, --skip-bad-records, --strict,
  --one-per-cell) apply to every map row; the manifest's optional columns
  'band', 'x_column', 'y_column', 'occurrences_crs', 'decimals' and 'bins'
  set a row's own in their place.
  --help              show this text
  --version           show the program's version

Exit status: 0 when every model is done at every threshold, 1 when a model
failed or the run was refused, 2 for a bad command line.
)";

// Splits at every comma and keeps empty items: "0.9,,0.8" gives "0.9", "" and "0.8", and an empty
// text gives one empty item. Keeping them lets RefuseNumbers say which place in the list is empty,
// and means the list has at least one item.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // Without a further comma the count is far larger than the text, and substr cuts it to what is
    // left. After a trailing comma `start` equals the size, which substr allows and answers with
    // an empty item.
    items.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

// The command line's map settings with a row's own in place of them.
MapSettings RowSettings(const MapSettings& given, const models::ManifestRow& row) {
  // Starts from a copy, so one row's settings cannot reach another row and the shared settings can
  // be read by several models at once.
  MapSettings mine = given;
  // Model and occurrences are taken from the row without a test, so the command line's
  // --occurrences does not come through here. Read hands it to the runner as
  // settings_.occurrences.
  mine.model = row.model.string();
  mine.occurrences = row.occurrences.string();
  const models::RowMapSettings& own = row.map;
  if (own.occurrencesCrs) mine.crs = *own.occurrencesCrs;
  if (own.xColumn) mine.xColumn = *own.xColumn;
  if (own.yColumn) mine.yColumn = *own.yColumn;
  // MapSettings holds its numbers as text, so a row's numbers go back to text and pass through
  // ToPrepareOptions like those of the command line.
  if (own.band) mine.band = std::to_string(*own.band);
  // Decimals and bins are replaced as a pair. With --decimals 3 on the command line and bins 10 in
  // the row, the result is no decimals and bins "10"; replacing only one would leave both set for
  // the row.
  if (own.decimals || own.bins) {
    mine.decimals = own.decimals ? std::to_string(*own.decimals) : std::string();
    mine.bins = own.bins ? std::to_string(*own.bins) : std::string();
  }
  return mine;
}

// The settings a map is read with, as its summary lines record them.
std::string MapOptionsText(const MapSettings& settings) {
  // The band is written in every case, the others only when they are set, as in "band=1 x=lon
  // y=lat strict". The order is fixed, so equal settings give equal texts; a new option belongs
  // here too, or two different readings of a map would be recorded alike.
  std::string text = "band=" + settings.band;
  for (const auto& [name, value] :
       {std::pair{"crs", &settings.crs}, std::pair{"x", &settings.xColumn}, std::pair{"y", &settings.yColumn},
        std::pair{"decimals", &settings.decimals}, std::pair{"bins", &settings.bins}}) {
    if (!value->empty()) text += std::string(" ") + name + "=" + *value;
  }
  if (settings.skipBadRecords) text += " skip-bad-records";
  if (settings.strict) text += " strict";
  if (settings.onePerCell) text += " one-per-cell";
  return text;
}

// Where a shard spec came from Slurm's array variables, which numbers they
// gave: resubmitting part of an array (--array=2,3) changes its task count.
std::string SlurmNumbers() {
  // Example: with --array=2,3 the second task has ID 3 and a count of 2, so a shard written from
  // them is "3/2" and is refused. The note added to that refusal then shows both numbers. Outside
  // Slurm none of the variables is set and the result is empty.
  std::string given;
  for (const char* name :
       {"SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_COUNT", "SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_MAX"}) {
    if (const char* value = std::getenv(name))
      given += std::string(given.empty() ? "" : ", ") + name + " is " + Excerpt(value);
  }
  if (given.empty()) return "";
  return " (" + given + "; a subset of an array resubmitted has fewer tasks than shards: write the shard count " +
         "into the job script)";
}

// The window's field checks of the numbers; the exit status of a refusal.
std::optional<int> RefuseNumbers(const models::ManyModelsSettings& settings, std::ostream& err) {
  // With the C locale's "." and ",".
  const checks::NumberFormat format;
  // Pointers to the texts, not copies; they stay good because `settings` is not changed while this
  // function runs. Percent is at index 0, iterations at 1 and the thresholds from 2 on, an order
  // the message below counts on.
  std::vector<std::pair<Box, const std::string*>> fields = {{Box::TestPercent, &settings.percent},
                                                            {Box::Iterations, &settings.iterations}};
  for (const std::string& threshold : settings.thresholds) fields.emplace_back(Box::AUC, &threshold);
  // Stops at the first complaint, so one message is written even when several numbers are wrong.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto& [box, text] = fields[i];
    const auto complaint = checks::CheckField(box, *text, format);
    if (!complaint) continue;
    // One value of a list is named with the list, the option and its place.
    if (box == Box::AUC && settings.thresholds.size() > 1) {
      // The place is i - 1 because the first threshold has index 2: for "0.95,,0.8" the empty item
      // is at index 3 and is told as value 2.
      std::string list;
      for (const std::string& threshold : settings.thresholds) list += (list.empty() ? "" : ",") + threshold;
      err << "tallyfold-run: --threshold " << Excerpt(list) << ": value " << i - 1
          << (text->empty() ? " is empty" : " '" + Excerpt(*text) + "'") << ": ";
    } else {
      err << "tallyfold-run: ";
    }
    err << complaint->message << "\n";
    return cli::kBadCommandLine;
  }
  // Asked only when every field has passed its own check.
  if (const auto refusal = cli::NegativeIterations(settings.iterations)) {
    err << "tallyfold-run: " << *refusal << "\n";
    return cli::kBadCommandLine;
  }
  return std::nullopt;
}

// How the runner reads a map row, checks its settings and places its
// calibration records; each map's report goes out whole, with its model's
// name, under `reportMutex`.
void SetMapReaders(models::ManyModelsSettings& settings, const MapSettings& mapSettings,
                   const maps::PrepareOptions& mapOptions, std::ostream& err, std::mutex& reportMutex) {
  // Every capture outlives the run: the references are the caller's.
  const auto stopped = [] { return StopSignals::Received() != 0; };
  // Called with one row at a time but possibly by several models at once, so what it changes is
  // local to the call, apart from `err`, which is written under the lock.
  settings.maps = [&mapSettings, &mapOptions, &err, &reportMutex, stopped](const models::ManifestRow& row) {
    const MapSettings mine = RowSettings(mapSettings, row);
    // Built anew from the merged settings, so a band, column or rounding of the row's own takes
    // effect. Of the command line's options only classValues is looked at again.
    maps::PrepareOptions options = ToPrepareOptions(mine);
    // The omission threshold is told in the map's values too.
    options.classValues = mapOptions.classValues || !row.calibration.empty() || !row.calibrationOccurrences.empty();
    // Gathered in a stream of the call's own. Writing to `err` directly would mix the lines of
    // maps that are read at the same time.
    std::ostringstream report;
    // `stopped` is passed along so that a stop signal can be noticed while a map is being
    // prepared, and not only between passes.
    std::optional<maps::Preparation> preparation = PrepareFromMap(mine, options, report, false, stopped);
    std::string text = report.str();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // With no preparation the report holds the reason, so it becomes the error's text. Its final
    // line breaks were removed above, so the message does not end in an empty line.
    if (!preparation) throw Error(text);
    if (!text.empty()) {
      const std::lock_guard lock(reportMutex);
      // The stream has its own copy of the report, so `text` can be used again for the single
      // lines. Every line gets the model's name, since the models' reports follow each other in no
      // fixed order.
      for (std::istringstream lines(text); std::getline(lines, text);) {
        err << "tallyfold-run: model " << row.name << ": " << text << "\n";
      }
    }
    models::MapTables map;
    // The classes' values before the tables they are read beside go.
    if (!row.calibration.empty() || !row.calibrationOccurrences.empty()) {
      // Filled only for a row with calibration records, even when classValues was asked for on the
      // command line. It reads the preparation as a whole, so it must come before the tables are
      // moved out below.
      map.classes = maps::MapValuesOf(*preparation);
    }
    map.tables = std::move(preparation->tables);
    map.float32 = preparation->float32;
    return map;
  };
  // Checked before anything runs: a row's settings with the command line's.
  settings.mapOptions = [&mapSettings, manifest = settings.manifest](const models::ManifestRow& row) {
    // The manifest's path is captured by value because the callback is stored in the same settings
    // object it comes from, which may be copied.
    const MapSettings mine = RowSettings(mapSettings, row);
    try {
      ToPrepareOptions(mine);
    } catch (const cli::BadCommandLine& bad) {
      throw Error(manifest.string() + " line " + std::to_string(row.line) + ": " + bad.message);
    }
    return MapOptionsText(mine);
  };
  // The likelihood's map is read with one class per value, whatever the row's
  // classes: its raw values are what the AICc needs.
  settings.likelihood = [&mapSettings](const models::ManifestRow& row) {
    // A row's raw_model takes the place of its model here, while band, columns and the other
    // settings stay the same for both maps.
    MapSettings mine = RowSettings(mapSettings, row);
    if (!row.rawModel.empty()) mine.model = row.rawModel.string();
    const maps::RawValues raw = maps::PrepareRawValues(ToPrepareOptions(mine));
    return models::RawMapOf(raw.tables, raw.values);
  };
  // Places the row's calibration records on the map by themselves, without preparing the model's
  // tables. Records that were left out are reported under the same mutex as the other map reports.
  settings.calibrationMaps = [&mapSettings, &err, &reportMutex](const models::ManifestRow& row) {
    const MapSettings mine = RowSettings(mapSettings, row);
    const maps::CalibrationClasses classes =
        maps::PrepareCalibration(ToPrepareOptions(mine), row.calibrationOccurrences.string());
    if (const std::string report = maps::LeftOutReport(classes); !report.empty()) {
      const std::lock_guard lock(reportMutex);
      err << "tallyfold-run: model " << row.name << ": " << report << "\n";
    }
    return classes.values;
  };
}

// `progress`: whether a progress line may be drawn on `err`.
int RunManifest(models::ManyModelsSettings settings, bool plot, bool summaryByRatio, const MapSettings& mapSettings,
                const maps::PrepareOptions& mapOptions, std::ostream& out, std::ostream& err, bool progress,
                bool progressLines) {
  // Checked before any callback is set or any model starts. `settings` is a copy, so the callbacks
  // added below, with their references to locals of this function, do not stay behind in the
  // command's own settings.
  if (const auto status = RefuseNumbers(settings, err)) return *status;
  // Declared at function level and made only for --plot, so that it is there for every call of the
  // pictures callback and goes when the run is over.
  std::optional<plot::OffscreenGui> gui;
  if (plot) {
    gui.emplace();
    settings.pictures = [](const analysis::RunRecord& record, const std::optional<std::filesystem::path>& coordinates,
                           const std::filesystem::path& picture) {
      // Stays empty when no coordinates file was written or it could not be read; the picture then
      // has no bootstrap curves.
      std::vector<std::vector<analysis::Point>> curves;
      if (coordinates) {
        // The curves only add to the picture: without them it is drawn all the same.
        try {
          // The limit keeps a run of many passes from loading every curve when the picture has
          // room for a set number of them.
          curves = analysis::ReadBootstrapCurves(*coordinates, plot::MostBootstrapCurves());
        } catch (const std::exception&) {
        }
      }
      // The record and the curves are passed by address and need to last only for this call.
      plot::WriteRunPictures({.path = picture, .record = &record, .bootstrapCurves = &curves});
    };
  }
  // Each map's report goes out whole, with its model's name, when it is read.
  std::mutex reportMutex;
  // Must come before RunManyModels, which gets these callbacks through `settings`. reportMutex is
  // declared first because they lock it by reference.
  SetMapReaders(settings, mapSettings, mapOptions, err, reportMutex);
  settings.writeTables = [](const importer::InputTables& tables, const std::filesystem::path& presences,
                            const std::filesystem::path& areas) {
    maps::WritePresences(presences.string(), tables);
    maps::WriteAreas(areas.string(), tables);
  };
  if (settings.summaryPicture) {
    // Decided here and captured by value: with one threshold the rows are labelled with the
    // model's name alone.
    const bool several = settings.thresholds.size() > 1;
    settings.drawSummary = [byRatio = summaryByRatio, several](const std::vector<std::vector<std::string>>& lines,
                                                               const std::filesystem::path& picture) {
      const std::vector<plot::SummaryRow> rows = PictureRows(lines, byRatio, several);
      const plot::OffscreenGui drawing;
      plot::WriteSummaryPicture({.path = picture, .rows = &rows});
    };
  }
  // A named local, so it lives until the function returns. A temporary would be gone before the
  // run begins.
  const StopSignals stopSignals;
  // Polled by the runner: no value means go on, a text is the reason for the stop. It reads the
  // same signal as the `stopped` test given to the map reader.
  settings.stop = []() -> std::optional<std::string> {
    const int signal = StopSignals::Received();
    if (signal == 0) return std::nullopt;
    return "the run was stopped by " + StopSignals::Name(signal);
  };
  std::mutex progressMutex;
  // The time of the last line for each model, by name, so that one busy model does not hold back
  // the lines of the others.
  std::map<std::string, std::chrono::steady_clock::time_point> told;  // guarded by progressMutex
  if (progressLines) {
    settings.modelProgress = [&out, &progressMutex, &told](const std::string& name, std::int64_t passes,
                                                           std::int64_t total, const std::string* ended) {
      // The first pass at once, then a line each tenth of a second at most:
      // enough for a bar, and the lock is taken on a thousandth of the passes.
      const std::int64_t step = std::max<std::int64_t>(1, total / 1000);
      // A line about the end skips this test and the one on time, so it is told even right after a
      // progress line.
      if (ended == nullptr && passes != 1 && passes % step != 0) return;
      const auto now = std::chrono::steady_clock::now();
      // Held until the line is written and flushed: it guards both the times in `told` and the
      // output, so lines of two models cannot run into each other.
      const std::lock_guard lock(progressMutex);
      if (ended == nullptr && passes != 1) {
        const auto last = told.find(name);
        if (last != told.end() && now - last->second < std::chrono::milliseconds(100)) return;
      }
      told[name] = now;
      out << "model\t" << name;
      if (ended != nullptr) {
        std::string status = *ended;
        // Tabs separate the fields and a line break ends the record, so either inside an error
        // text would break the line for the program that reads it. Each becomes a space.
        std::replace_if(
            status.begin(), status.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
        out << "\tended\t" << status << "\n" << std::flush;
      } else {
        out << "\tpass\t" << passes << "\t" << total << "\n" << std::flush;
      }
    };
  }
  // The progress line on `err` and the tab-separated lines on `out` are independent: null turns
  // off the first, and an unset modelProgress the second.
  return models::RunManyModels(settings, out, err, progress ? &err : nullptr);
}

// tallyfold-run --manifest: many models side by side.
class ManifestCommand final : public cli::Command {
 public:
  // --manifest is registered with Choice and not through Own, because it is the option that picks
  // this command. The others are written as text into the members of the same name and checked in
  // Read(), which is why the command must keep its address while the parser runs.
  ManifestCommand(cli::Parser& parser, RunProgramOptions& shared) : shared_(shared) {
    manifest_ = parser.Choice("--manifest", manifest);
    outDir_ = Own(parser.Value("--out-dir", outDir));
    summary_ = Own(parser.Value("--summary", summary));
    jobs_ = Own(parser.Value("--jobs", jobs));
    shard_ = Own(parser.Value("--shard", shard));
    resume_ = Own(parser.Flag("--resume", resume));
    summaryPlot_ = Own(parser.Value("--summary-plot", summaryPlot));
    summaryPlotOrder_ = Own(parser.Value("--summary-plot-order", summaryPlotOrder));
    selection_ = Own(parser.Value("--selection", selection));
    omission_ = Own(parser.Value("--omission-threshold", omission));
    order_ = Own(parser.Value("--selection-order", order));
    significance_ = Own(parser.Value("--significance", significance));
    tolerance_ = Own(parser.Value("--tolerance", tolerance));
    delta_ = Own(parser.Value("--delta-aicc", delta));
    Own(parser.Flag("--progress-lines", progressLines));
  }

  // The presence of --manifest decides, whatever its value.
  [[nodiscard]] bool Chosen() const override { return manifest_->count() > 0; }
  [[nodiscard]] std::string_view Usage() const override { return kManifestUsage; }

  // The options of one run that a manifest replaces.
  void Refuse(const CLI::Option& option) const override {
    // Each branch throws, so the last statement serves the remaining options: --out and --store
    // have reasons of their own, and others such as --presences get "every model comes from the
    // manifest".
    const std::string name = option.get_name();
    if (name == "--plot-size" || name == "--plot-dpi") {
      throw NotWithManifest(name, "every model's picture is drawn at the default size");
    }
    // The prefix covers --calibration, --calibration-occurrences and --calibration-values in one
    // test.
    if (name.starts_with("--calibration")) {
      throw NotWithManifest(name,
                            "each model's calibration records come from its 'calibration' or "
                            "'calibration_occurrences' column");
    }
    throw NotWithManifest(name, std::string("every model ") + (name == "--out"     ? "writes into --out-dir"
                                                               : name == "--store" ? "has a working store of its own"
                                                                                   : "comes from the manifest"));
  }

  void Read() override {
    // These two belong to the map options that both commands share, so they are looked at here by
    // their values and not in Refuse.
    for (const auto& [name, file] :
         {std::pair{"--left-out", &shared_.map.leftOut}, std::pair{"--classes-out", &shared_.map.classesOut}}) {
      if (!file->empty()) {
        throw NotWithManifest(name, "every model would share the file");
      }
    }
    // Both options are also valid as bare flags here, so being given is fine and only a value is
    // refused: "--plot" passes, "--plot fig.svg" does not.
    for (const auto& [option, text] :
         {std::pair{shared_.coordinatesOption, &shared_.coordinates}, std::pair{shared_.plotOption, &shared_.plot}}) {
      if (option->count() > 0 && !text->empty()) {
        throw cli::BadCommandLine{"option " + option->get_name() +
                                  " takes no file with --manifest: each model's goes into --out-dir"};
      }
    }
    // Called without a word on a store, since --store is one of the options Refuse turns away.
    const cli::EngineChoice engine = cli::ReadEngineOptions(shared_.engine);
    settings_.engine = engine.storeEngine   ? models::ModelEngine::Store
                       : engine.exactEngine ? models::ModelEngine::Exact
                                            : models::ModelEngine::Memory;
    // Left unset when --threads is missing, so that the runner can share the cores out among the
    // jobs.
    if (engine.threads) settings_.threads = static_cast<int>(*engine.threads);
    settings_.seed = engine.seed;
    cli::RequireGiven({manifest_, outDir_});
    settings_.manifest = manifest;
    settings_.outDir = outDir;
    // Set only when given, so the runner can tell that it has to choose the default name inside
    // the output folder.
    if (summary_->count() > 0) settings_.summary = summary;
    settings_.resume = resume;
    if (summaryPlot_->count() > 0) {
      // The ending is compared in lower case, so "Models.PNG" is accepted. The lambda takes an
      // unsigned char because std::tolower is undefined for negative values, which a plain char
      // can hold.
      std::string ending = std::filesystem::path(summaryPlot).extension().string();
      std::transform(ending.begin(), ending.end(), ending.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (ending != ".svg" && ending != ".png") {
        throw cli::BadCommandLine{"--summary-plot needs a file name ending in .svg or .png, not '" + summaryPlot + "'"};
      }
      settings_.summaryPicture = summaryPlot;
    }
    // The word is checked before the link to --summary-plot, so a misspelt order is told first.
    if (summaryPlotOrder_->count() > 0) {
      if (summaryPlotOrder != "manifest" && summaryPlotOrder != "ratio") {
        throw cli::BadCommandLine{"--summary-plot-order takes manifest or ratio, not '" + summaryPlotOrder + "'"};
      }
      if (summaryPlot_->count() == 0) throw cli::BadCommandLine{"--summary-plot-order needs --summary-plot"};
      summaryByRatio_ = summaryPlotOrder == "ratio";
    }
    if (shared_.occurrencesOption->count() > 0) settings_.occurrences = shared_.map.occurrences;
    settings_.percent = shared_.numbers.percent;
    settings_.iterations = shared_.numbers.iterations;
    // Kept as texts and not as doubles: RefuseNumbers quotes them as they were typed, and they are
    // checked only when Run starts.
    settings_.thresholds = SplitList(shared_.numbers.threshold);
    settings_.coordinates = shared_.coordinatesOption->count() > 0;
    plot_ = shared_.plotOption->count() > 0;
    if (jobs_->count() > 0) {
      // An optional: no value means the runner chooses. After a failed parse the test below
      // throws, so a bad number does not pass as "not given".
      settings_.jobs = cli::ParseWhole<int>(jobs, 1, std::numeric_limits<int>::max());
      if (!settings_.jobs)
        throw cli::BadCommandLine{"--jobs needs a whole number of at least 1, not '" + Excerpt(jobs) + "'"};
    }
    if (shard_->count() > 0) {
      // Without a slash the index is read from the whole text but the count has no value, so "3"
      // is refused. "3/4" is the last of four shards, and "4/4" is refused because the index
      // starts at 0.
      const std::size_t slash = shard.find('/');
      const auto index = cli::ParseWhole<int>(std::string_view(shard).substr(0, slash));
      const auto count =
          slash == std::string::npos ? std::nullopt : cli::ParseWhole<int>(std::string_view(shard).substr(slash + 1));
      if (!index || !count || *index < 0 || *count < 1 || *index >= *count) {
        throw cli::BadCommandLine{"--shard needs i/n with whole numbers 0 <= i < n, such as 0/4, not '" +
                                  Excerpt(shard) + "'" + SlurmNumbers()};
      }
      settings_.shard = {*index, *count};
    }
    // Follows the reading of --shard, with which it may conflict.
    ReadSelection();
    mapSettings_ = shared_.map;
    // Converting the command line's map settings here brings out a bad map option before any row
    // is read. The rows build their own options later from mapSettings_.
    mapOptions_ = ToPrepareOptions(mapSettings_);
  }

  // A number of the rule from 0 to `highest`; none for the text "none" when
  // `none` allows it.
  static std::optional<double> RuleNumber(const char* option, const std::string& text, double highest,
                                          bool none = false) {
    // Can return no value only when `none` is true, which is why the callers that leave it out may
    // dereference the result at once.
    if (none && text == "none") return std::nullopt;
    const std::string range = highest > 1 ? "at least 0" : "from 0 to 1";
    // The tests stop at the first that holds, so TextNumber is asked only about a text that reads
    // as a number throughout and is not blank. The range is written as a negated "inside" test so
    // that NaN, for which every comparison is false, is refused too.
    if (!TextNumberReadsWhole(text) || Trim(text).empty() || !(TextNumber(text) >= 0 && TextNumber(text) <= highest)) {
      throw cli::BadCommandLine{std::string(option) + " needs a number " + range + (none ? " or none" : "") +
                                ", not '" + Excerpt(text) + "'"};
    }
    return TextNumber(text);
  }

  // Leaves settings_.selection unset when --selection is missing, after refusing the options that
  // would have no table to act on.
  void ReadSelection() {
    for (CLI::Option* option : {omission_, order_, significance_, tolerance_, delta_}) {
      if (option->count() > 0 && selection_->count() == 0) {
        throw cli::BadCommandLine{option->get_name() + " needs --selection"};
      }
    }
    if (selection_->count() == 0) return;
    // A shard sees part of the models, while ranks and delta AICc are meant to compare all of
    // them.
    if (shard_->count() > 0) {
      throw cli::BadCommandLine{"--selection chooses among the whole manifest: leave out --shard"};
    }
    settings_.selection = selection;
    if (omission_->count() > 0) {
      settings_.omissionThresholds = SplitList(omission);
      // By reference, so the trimmed text is what stays in the settings: "0.05, 0.1" is kept as
      // "0.05" and "0.1".
      for (std::string& e : settings_.omissionThresholds) {
        e = Trim(e);
        try {
          // Called for its exception only. Its error is told with the whole list in front, as one
          // item alone would be hard to find on the command line.
          models::SensitivityOfOmission(e);
        } catch (const Error& bad) {
          throw cli::BadCommandLine{"--omission-threshold " + Excerpt(omission) + ": " + bad.what()};
        }
      }
    }
    if (order_->count() > 0) {
      const auto chosen = models::SelectionOrderNamed(order);
      if (!chosen)
        throw cli::BadCommandLine{"--selection-order takes OR_AICc, AICc or OR, not '" + Excerpt(order) + "'"};
      settings_.rule.order = *chosen;
    }
    // The largest double stands for "no upper limit": RuleNumber then words its range as "at least
    // 0" and still refuses infinity.
    const double unbounded = std::numeric_limits<double>::max();
    if (significance_->count() > 0) settings_.rule.significance = *RuleNumber("--significance", significance, 1);
    // Not dereferenced, unlike its neighbours: "none" gives an empty tolerance, which is a setting
    // of its own and differs from leaving the option out, where the rule's default stays.
    if (tolerance_->count() > 0) settings_.rule.tolerance = RuleNumber("--tolerance", tolerance, 1, true);
    if (delta_->count() > 0) settings_.rule.deltaAicc = *RuleNumber("--delta-aicc", delta, unbounded);
  }

  int Run(std::ostream& out, std::ostream& err) override {
    // A progress line is allowed only when `err` is the real error stream and that is a terminal;
    // a stream passed in by a caller gets none.
    const bool progress = &err == &std::cerr && isatty(STDERR_FILENO) == 1;
    return RunManifest(settings_, plot_, summaryByRatio_, mapSettings_, mapOptions_, out, err, progress, progressLines);
  }

 private:
  RunProgramOptions& shared_;
  // The options' raw texts, written by the parser. They mean something only once Read has checked
  // them and moved the results into settings_.
  std::string manifest, outDir, summary, jobs, shard;
  bool resume = false;
  std::string summaryPlot, summaryPlotOrder;
  std::string selection, omission, order, significance, tolerance, delta;
  bool progressLines = false;
  // Filled by Read without callbacks; RunManifest adds those to its own copy.
  models::ManyModelsSettings settings_;
  bool plot_ = false;
  bool summaryByRatio_ = false;
  // The command line's map settings, which every row starts from. The callbacks refer to this
  // member and to mapOptions_, so the command must live until Run has returned.
  MapSettings mapSettings_;
  maps::PrepareOptions mapOptions_;
  // Pointers from the parser, kept to ask with count() whether an option was given, which an empty
  // or default text cannot tell.
  CLI::Option* manifest_ = nullptr;
  CLI::Option* outDir_ = nullptr;
  CLI::Option* summary_ = nullptr;
  CLI::Option* jobs_ = nullptr;
  CLI::Option* shard_ = nullptr;
  CLI::Option* resume_ = nullptr;
  CLI::Option* summaryPlot_ = nullptr;
  CLI::Option* summaryPlotOrder_ = nullptr;
  CLI::Option* selection_ = nullptr;
  CLI::Option* omission_ = nullptr;
  CLI::Option* order_ = nullptr;
  CLI::Option* significance_ = nullptr;
  CLI::Option* tolerance_ = nullptr;
  CLI::Option* delta_ = nullptr;
};

}  // namespace

// The summary lines as the rows of its picture, in manifest order or by pass
// 0's ratio (highest first, failed runs last).
std::vector<plot::SummaryRow> PictureRows(const std::vector<std::vector<std::string>>& lines, bool byRatio,
                                          bool severalThresholds) {
  // An empty field becomes no value and not 0, which the picture would show as a real ratio.
  const auto number = [](const std::string& text) -> std::optional<double> {
    if (text.empty()) return std::nullopt;
    return TextNumber(text);
  };
  std::vector<plot::SummaryRow> rows;
  rows.reserve(lines.size());
  for (const auto& fields : lines) {
    plot::SummaryRow row;
    // With several thresholds a model has a line for each, so the threshold is added, as in
    // "modelA at 0.95", to keep the rows apart.
    row.label = fields[models::kNameField];
    if (severalThresholds) row.label += " at " + fields[models::kThresholdField];
    row.ratio = number(fields[models::kRatioField]);
    row.low = number(fields[models::kLowQuantileField]);
    row.high = number(fields[models::kHighQuantileField]);
    rows.push_back(std::move(row));
  }
  if (byRatio) {
    // Stable, so equal ratios and rows without one stay in manifest order: ratios 1.2, none, 1.5
    // and 1.2 become 1.5, 1.2, 1.2 and none.
    std::stable_sort(rows.begin(), rows.end(), [](const plot::SummaryRow& a, const plot::SummaryRow& b) {
      // A row with a ratio goes before one without, and two without count as equal. The sort needs
      // this to be a consistent order, and it also keeps the line below from reading an empty
      // optional.
      if (!a.ratio || !b.ratio) return a.ratio.has_value() && !b.ratio.has_value();
      return *a.ratio > *b.ratio;
    });
  }
  return rows;
}
// `parser` and `shared` must outlive the command, which keeps pointers to the parser's options and
// a reference to `shared`.
std::unique_ptr<cli::Command> MakeManifestCommand(cli::Parser& parser, RunProgramOptions& shared) {
  return std::make_unique<ManifestCommand>(parser, shared);
}

}  // namespace tallyfold::batch
