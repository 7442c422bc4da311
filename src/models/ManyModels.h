#pragma once

// Many models in one call: every model of a manifest (or of one shard of it)
// at every threshold, side by side on the machine's cores, each into its own
// files in one folder, and one summary table of them all.
//
// Everything is checked before the first model runs: the manifest, the
// thresholds, and that none of the files to write exists yet (or, resuming,
// that each one there belongs to a run that is kept). A model that fails gets
// its error as its status and never stops the others. A model's files are
// made in a hidden scratch folder inside the output folder and renamed into
// place once whole, its results file last, so that even a kill -9 leaves no
// half-written file under a final name.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/RunRecord.h"
#include "import/InputRows.h"
#include "import/ValueClasses.h"
#include "models/Manifest.h"
#include "models/ModelRun.h"
#include "models/Selection.h"

namespace tallyfold::models {

// Rows whose index (0 for the manifest's first model) mod `count` is `index`.
struct Shard {
  int index = 0;
  int count = 1;
};

// Draws a done run's pictures into the new file `picture`, from its record
// and, when one was written, its coordinates file. Called on the runner's
// threads, one call at a time. Throws Error on a failure.
using PictureWriter =
    std::function<void(const analysis::RunRecord& record, const std::optional<std::filesystem::path>& coordinates,
                       const std::filesystem::path& picture)>;

using StopCheck = std::function<std::optional<std::string>()>;

// The two input tables of a map row, from its map and records, and, for a row
// with calibration records, the map's value behind every class (ascending).
// Called on the runner's threads, once per model. Throws Error on a failure,
// which becomes the model's status.
struct MapTables {
  importer::InputTables tables;
  std::vector<importer::MapValue> classes;
  bool float32 = false;  // the map's cells are Float32
};
using MapReader = std::function<MapTables(const ManifestRow& row)>;

// The class values of a map row's calibration records, placed on its map;
// called like MapReader.
// What the likelihood of a map row's AICc needs: its `raw_model` or, without
// one, its own map, read with one class per value, under its records. Called
// like MapReader.
using LikelihoodReader = std::function<RawMap(const ManifestRow& row)>;

using CalibrationReader = std::function<std::vector<std::int32_t>(const ManifestRow& row)>;

// Writes a map row's tables as the two class files, for an engine that reads
// files. Throws Error on a failure.
using TableWriter = std::function<void(const importer::InputTables& tables, const std::filesystem::path& presences,
                                       const std::filesystem::path& areas)>;

// The map settings of a map row as its summary lines record them; called
// before anything runs. Throws Error for a row whose settings are bad.
using MapOptionsText = std::function<std::string(const ManifestRow& row)>;

// Draws the picture of all the summary's lines (their fields, in manifest
// order) into the new file `picture`. Throws Error on a failure.
using SummaryPictureWriter =
    std::function<void(const std::vector<std::vector<std::string>>& lines, const std::filesystem::path& picture)>;

// A model's passes done of all its passes (at every threshold), called from
// the runner's threads as they go, and once more with `ended` (its first
// threshold's status) when its runs are over.
using ModelProgress =
    std::function<void(const std::string& name, std::int64_t passes, std::int64_t total, const std::string* ended)>;

struct ManyModelsSettings {
  std::filesystem::path manifest;
  std::filesystem::path outDir;
  // Default: summary.csv in outDir, summary-<i>-of-<n>.csv for a shard.
  std::optional<std::filesystem::path> summary;
  // Keeps every model run whose files are in the folder and whose summary
  // line says it is done with these settings, runs the others, and writes
  // the summary whole. Without it, a file already there refuses the run.
  bool resume = false;
  // The texts of the window's number boxes, already checked; every model runs
  // once for each threshold, with the same draws.
  std::string percent = "50";
  std::string iterations = "1000";
  std::vector<std::string> thresholds = {"0.95"};
  bool coordinates = false;
  // Default: a seed drawn from the system's entropy source.
  std::optional<std::uint64_t> seed;
  // Models run at once; default: the usable cores.
  std::optional<int> jobs;
  ModelEngine engine = ModelEngine::Memory;
  // The memory engine's threads for each model; default: the usable cores
  // divided by the jobs, at least 1.
  std::optional<int> threads;
  Shard shard;
  // The records of every map row without an `occurrences` field.
  std::optional<std::filesystem::path> occurrences;
  // Set: every done run also gets "<name>.svg" from it.
  PictureWriter pictures;
  // None: map rows fail, saying that maps cannot be read.
  MapReader maps;
  // None: rows with calibration records on a map fail like map rows.
  CalibrationReader calibrationMaps;
  TableWriter writeTables;
  // None: map rows record no map settings.
  MapOptionsText mapOptions;
  // Set: once the summary is whole, the picture of its lines is drawn into
  // this file (.svg or .png), which must not exist (resuming: it is replaced).
  std::optional<std::filesystem::path> summaryPicture;
  SummaryPictureWriter drawSummary;
  // Set: once the summary is whole, the selection table of every model goes
  // into this new file (models/Selection.h): the summary's figures at the
  // first threshold, the omission rate at each omission E and the AICc.
  std::optional<std::filesystem::path> selection;
  SelectionRule rule;
  // The E texts; none: the first threshold's, 1 - threshold.
  std::vector<std::string> omissionThresholds;
  // None: no AICc for a map row.
  LikelihoodReader likelihood;
  // Set: told of each model's progress.
  ModelProgress modelProgress;
  // A description once the user asked the run to stop: the runs in progress
  // end after their pass, and the models not begun are "not run". Called from
  // every thread.
  StopCheck stop;
};

// The file a model writes at one threshold: "<name><ending>" (ending
// ".results.csv", ".coordinates.csv" or ".svg"), with ".t<threshold>" after
// the name when a run has several thresholds.
std::filesystem::path ModelFile(const std::filesystem::path& outDir, const std::string& name,
                                const std::string& threshold, bool severalThresholds, const char* ending);

// Runs them. `out` gets the closing count and the summary's path, `err` every
// refusal and one line per failed model, and, when `progress` is set, a
// "model k of M, pass p of N" line redrawn while the models run. Returns 0
// when every model is done at every threshold, 1 otherwise.
int RunManyModels(const ManyModelsSettings& settings, std::ostream& out, std::ostream& err, std::ostream* progress);

}  // namespace tallyfold::models
