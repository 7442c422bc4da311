#include "batch/BatchRun.h"

#include <unistd.h>

#include <charconv>
#include <cstddef>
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

#include "analysis/CoordinatesFile.h"
#include "analysis/ExactEngine.h"
#include "analysis/MainWindowState.h"
#include "analysis/MemoryEngine.h"
#include "analysis/Omission.h"
#include "analysis/RatioSummary.h"
#include "analysis/RunDriver.h"
#include "analysis/RunRecord.h"
#include "analysis/RunSafeguards.h"
#include "analysis/StoreEngine.h"
#include "analysis/StoreState.h"
#include "batch/BatchHost.h"
#include "batch/Commands.h"
#include "batch/MapPreparation.h"
#include "batch/StopSignals.h"
#include "checks/FieldChecks.h"
#include "checks/InputChecks.h"
#include "cli/ExitStatus.h"
#include "cli/WholeNumber.h"
#include "common/Error.h"
#include "common/NumberForms.h"
#include "common/OutputChecks.h"
#include "common/ScratchFolder.h"
#include "common/StoreFiles.h"
#include "import/InputNotes.h"
#include "import/InputReader.h"
#include "import/ValueClasses.h"
#include "maps/CalibrationRecords.h"
#include "maps/MapValues.h"
#include "maps/TableFiles.h"
#include "plot/PictureModule.h"
#include "store/CompactDB.h"
#include "store/Connection.h"
#include "store/Schema.h"
#include "store/StoreLock.h"

namespace tallyfold::batch {

namespace {

namespace fs = std::filesystem;

using cli::kDone;
using cli::kNotDone;
using cli::kSignalBase;

const std::string kUsage = std::string(R"(Usage: tallyfold-run --presences FILE --areas FILE --out FILE [options]
       tallyfold-run --model RASTER --occurrences FILE --out FILE [options]
       tallyfold-run --manifest FILE --out-dir DIR [options]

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
  --calibration FILE  calibration (training) records in the presences file's
                      form, for the omission rate at the threshold
  --calibration-occurrences FILE
                      with --model: calibration records read like
                      --occurrences, with the same map options
  --test-values FILE  with --model, in place of --occurrences: the model's
                      value at every test record, one per line (a header
                      line first if any; NA lines are left out); a value
                      that is no value of the map is a class of its own
                      with no cells
  --calibration-values FILE
                      with --model: the model's value at every calibration
                      record, in --test-values' form
  --seed S            seed of the random draws, a whole number from 0 to
                      18446744073709551615; the same seed and inputs give the
                      same output files (default: seeded from the clock)
  --engine E          memory (the default): the run's tables are held in
                      memory, the passes computed on every core; store: every
                      step runs as statements against a working store, as in
                      the window. Both write the same files. exact: a pass
                      visits only the classes that hold a sampled point, so
                      it takes microseconds whatever the map's size, and each
                      area and ratio is the exact value rounded once; the
                      others add rounded shares class by class, so their last
                      digits may differ (within 1e-12 relative). The same
                      points are drawn in every pass. With --coordinates it
                      writes every class's point of every pass, which costs
                      what the memory engine's passes cost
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
  --plot-dpi D        the picture's resolution in dots per inch, written into
                      the PNG and giving the SVG its printed size (default 96;
                      300 with --plot-size 3300x1500 makes a 28 x 13 cm print)
  --help              show this text
  --version           show the program's version

Map options, with --model:
)") + cli::kMapOptionsUsage +
                           R"(
Many models in one call, side by side on the cores (tallyfold-run --manifest
FILE --help tells each option in full):
  --manifest FILE     a CSV file: 'name', then 'presences' and 'areas' or
                      'model' (and 'occurrences'), one model per line
  --out-dir DIR       folder of every model's files and of the summary
  --summary FILE      the summary table (default DIR/summary.csv)
  --resume            keep the runs done in DIR, run the others
  --jobs N            models run at once (default: the usable cores)
  --shard i/n         run every n-th model from the i-th
  --summary-plot FILE one picture of every model's ratio and interval
  --summary-plot-order manifest|ratio
  and --percent, --iterations, --threshold T,..., --coordinates, --plot,
  --seed, --threads, --engine, --occurrences and the map options above.

Exit status: 0 when the run is done, 1 when it was refused or failed, 2 for a
bad command line.
)";

// "WxH" in pixels, inside the range the pictures are laid out for.
std::optional<std::pair<int, int>> ParsePlotSize(std::string_view text) {
  const std::size_t cross = text.find_first_of("xX");
  if (cross == std::string::npos) return std::nullopt;
  const auto width = cli::ParseWhole<int>(text.substr(0, cross), 600, 6000);
  const auto height = cli::ParseWhole<int>(text.substr(cross + 1), 400, 6000);
  if (!width || !height) return std::nullopt;
  return std::pair{*width, *height};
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
// Every message starts with the program's name.
constexpr const char* kProgram = "tallyfold-run: ";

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

// Every output is tested before any file is made, the store included; the
// exit status of a refusal.
std::optional<int> RefuseOutputs(const BatchSettings& settings, const std::optional<MapSettings>& map,
                                 std::ostream& err) {
  if (!map) {
    std::optional<checks::Refusal> refusal;
    try {
      refusal = checks::CheckInputs({settings.presences, settings.out, settings.areas, settings.coordinates.has_value(),
                                     settings.coordinates.value_or("")});
    } catch (const Error& failure) {
      err << kProgram << kFailed << "\n" << kProgram << failure.what() << "\n";
      return kNotDone;
    }
    if (refusal) {
      err << kProgram << refusal->message << "\n" << kProgram << kRefused << "\n";
      return kNotDone;
    }
  }
  RequireNewOutputs(OutputsOf(settings, map));
  if (settings.store) {
    // Refused before the store is opened, which would switch its journal.
    for (const std::string& output : OutputsOf(settings, map)) {
      if (!IsStoreFile(*settings.store, output)) continue;
      err << kProgram << "The " << (output == settings.out ? "results" : "output") << " file " << output
          << " is a file of the working store " << *settings.store << ": give a different name.\n"
          << kProgram << kRefused << "\n";
      return kNotDone;
    }
  }
  return std::nullopt;
}

// The calibration values of a run, when it has any.
using Calibration = std::optional<std::vector<std::int32_t>>;

// From this many classes a dense pass costs milliseconds, and the summary
// says what the exact engine would do.
constexpr std::int32_t kExactHintClasses = 1'000'000;

// 33026762 as "33,026,762".
std::string GroupedNumber(std::int64_t value) {
  std::string digits = std::to_string(value);
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > (digits[0] == '-' ? 1 : 0); at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

// The store engine's working store: its folder when it is temporary, and the
// lock on it from before the store is made to after its connection has
// closed (declared before the run's state for that order).
struct WorkingStore {
  std::optional<TemporaryStore> temporary;
  std::optional<store::StoreLock> lock;
};

void OpenWorkingStore(const BatchSettings& settings, WorkingStore& working, StoreState& state) {
  if (settings.store) {
    const fs::path file(*settings.store);
    state.storeFolder = file.parent_path();
    state.storeFileName = file.filename().string();
    working.lock.emplace(file);
    std::error_code ec;
    if (!fs::exists(file, ec)) store::CreateStoreFile(file);
  } else {
    working.temporary.emplace();
    state.storeFolder = working.temporary->Folder();
    working.lock.emplace(state.StorePath());
    store::CreateStoreFile(state.StorePath());
  }
  state.dbConnection = store::Connection::Open(state.StorePath());
}

analysis::RunEnd RunOnExactEngine(const BatchSettings& settings, MainWindowState& state, BatchHost& host,
                                  analysis::RunRecord& record, maps::Preparation* prepared,
                                  std::optional<importer::InputNotes>& notes) {
  if (prepared != nullptr) {
    notes = importer::NotesOfTables(prepared->tables);
    analysis::ExactEngine engine(importer::InputTables{prepared->tables.presences, std::move(prepared->tables.areas)},
                                 settings.threshold);
    return analysis::RunWithEngine(engine, state, host, &record);
  }
  analysis::ExactEngine engine(settings.threshold);
  const analysis::RunEnd end = analysis::RunWithEngine(engine, state, host, &record);
  if (end == analysis::RunEnd::Done) {
    notes = importer::NotesOfRows(engine.Presences(), engine.Areas());
    notes->notNumbers = engine.NotNumbers();
  }
  return end;
}

// The run on its engine; `notes` gets the input notes where the engine's rows
// give them.
analysis::RunEnd RunOnEngine(const BatchSettings& settings, StoreState& state, BatchHost& host,
                             analysis::RunRecord& record, maps::Preparation* prepared,
                             std::optional<importer::InputNotes>& notes) {
  if (settings.storeEngine) return analysis::RunGenerate(state, host, &record);
  if (settings.exactEngine) return RunOnExactEngine(settings, state, host, record, prepared, notes);
  if (prepared != nullptr) {
    // The prepared area rows go to the engine, which lets them go once its
    // axis is built: no files between, and not held twice. Their notes first.
    notes = importer::NotesOfTables(prepared->tables);
    analysis::MemoryEngine engine(importer::InputTables{prepared->tables.presences, std::move(prepared->tables.areas)},
                                  settings.threads);
    return analysis::RunWithEngine(engine, state, host, &record);
  }
  analysis::MemoryEngine engine(settings.threads);
  const analysis::RunEnd end = analysis::RunWithEngine(engine, state, host, &record);
  // From the rows the run read: the files are not read again.
  if (end == analysis::RunEnd::Done) {
    notes = importer::NotesOfRows(engine.Presences(), engine.Areas());
    notes->notNumbers = engine.NotNumbers();
  }
  return end;
}

// What a done run's summary tells of its inputs: the omission rate of the
// calibration values, a map's record counts, the input notes.
void ReportInputs(const BatchSettings& settings, const Calibration& calibration, const maps::Preparation* prepared,
                  const std::optional<importer::InputNotes>& notes, analysis::RunRecord& record, std::ostream& out) {
  if (calibration) {
    // The evaluation values are the run's own presence values, read as the run read them.
    const std::vector<std::int32_t> evaluation = analysis::ClassValuesOf(
        prepared != nullptr ? prepared->tables.presences : importer::ReadPresences(settings.presences));
    record.omission = analysis::OmissionAt(settings.threshold, *calibration, evaluation);
    if (prepared != nullptr && record.omission->thresholdValue) {
      record.omission->thresholdMapText = maps::ThresholdMapText(*prepared, *record.omission->thresholdValue);
      record.omission->thresholdMapValue = maps::ThresholdMapValue(*prepared, *record.omission->thresholdValue);
    }
  }
  if (prepared != nullptr) {
    PrintRecordCounts(*prepared, out);
    record.inputNotes = notes ? *notes : importer::NotesOfTables(prepared->tables);
  } else if (notes) {
    record.inputNotes = *notes;
  } else {
    // Notes only: a file that cannot be read again takes nothing from the run.
    try {
      record.inputNotes = importer::ReadInputNotes(settings.presences, settings.areas);
    } catch (const std::exception&) {
    }
  }
}

// Qt's painter does not survive an allocation that fails inside it, so the
// picture is drawn only once the room for it has been had: the image twice
// over and the stroking of pass 0's curve. Measured under address-space
// limits, the drawing took 7 MB beyond what the program held with 5 curve
// points, 37 MB with 200,001 and 133 MB with 1,000,001 (1600 x 700 pixels).
void RequireRoomToDraw(const BatchSettings& settings, const analysis::RunRecord& record) {
  constexpr double kMargin = 8e6;
  constexpr double kBytesAPoint = 140;
  constexpr double kBytesAPixel = 2 * 4;
  const double bytes = kMargin + static_cast<double>(record.firstCurve.size()) * kBytesAPoint +
                       kBytesAPixel * settings.plotWidth * settings.plotHeight;
  void* room = std::malloc(static_cast<std::size_t>(bytes));
  if (room != nullptr) {
    // Written once, so that the probe is not left out as unused.
    *static_cast<volatile char*>(room) = 0;
    std::free(room);
    return;
  }
  throw Error(analysis::ShortMemoryMessage({.bytes = analysis::AddressSpaceInUse() + bytes,
                                            .classes = record.classes,
                                            .threads = 1,
                                            .what = "the picture"}));
}

void DrawPictures(const BatchSettings& settings, const analysis::RunRecord& record, std::ostream& err) {
  RequireRoomToDraw(settings, record);
  std::vector<std::vector<analysis::Point>> curves;
  if (settings.coordinates) {
    // The curves only add to the picture: without them it is drawn all the same.
    try {
      curves = analysis::ReadBootstrapCurves(*settings.coordinates, plot::MostBootstrapCurves());
    } catch (const std::exception& failure) {
      err << "tallyfold-run: " << failure.what() << "; the picture is drawn without the bootstrap curves\n";
    }
  }
  plot::WriteRunPictures({.path = *settings.plot,
                          .width = settings.plotWidth,
                          .height = settings.plotHeight,
                          .dotsPerInch = settings.plotDotsPerInch,
                          .record = &record,
                          .bootstrapCurves = &curves});
}

int Run(const BatchSettings& settings, const Calibration& calibration, std::ostream& out, std::ostream& err,
        bool showProgress, maps::Preparation* prepared = nullptr) {
  // A signal from here on ends the run between steps, so that what the run
  // made (the temporary store, an output file without results) is removed.
  const StopSignals stopSignals;
  WorkingStore working;
  StoreState state;
  // The memory engine needs no store at all.
  if (settings.storeEngine) OpenWorkingStore(settings, working, state);

  std::optional<plot::OffscreenGui> gui;
  if (settings.plot) gui.emplace();

  BatchHost host(settings, state, err, showProgress);
  analysis::RunRecord record;
  // Only the picture draws pass 0's curve: a map's tens of millions of points
  // are not kept for nothing.
  record.keepFirstCurve = settings.plot.has_value();
  std::optional<importer::InputNotes> notes;
  const analysis::RunEnd end = RunOnEngine(settings, state, host, record, prepared, notes);
  host.EndProgress();
  if (end == analysis::RunEnd::Failed && StopSignals::Received() != 0) {
    // The shell's convention for a program ended by a signal.
    const int signal = StopSignals::Received();
    err << "tallyfold-run: stopped by " << StopSignals::Name(signal) << "\n";
    return kSignalBase + signal;
  }
  if (end != analysis::RunEnd::Done) return kNotDone;
  if (settings.storeEngine && settings.store) {
    for (const auto& note : {ReclaimedCompactionLeftover(state.storeFolder, state.storeFileName),
                             CompactionLeftover(state.storeFolder, state.storeFileName)}) {
      if (note) err << "tallyfold-run: " << *note << "\n";
    }
  }
  ReportInputs(settings, calibration, prepared, notes, record, out);
  analysis::PrintSummary(analysis::Summarize(record), out);
  if (!settings.exactEngine && record.classes >= kExactHintClasses) {
    out << "This map has " << GroupedNumber(record.classes)
        << " classes: --engine exact runs each pass in microseconds and gives every ratio exactly rounded\n";
  }
  if (settings.plot) DrawPictures(settings, record, err);
  return kDone;
}

// The map and its records prepared, then the run on the prepared tables: the
// same run, byte for byte, as on the files that tallyfold-prepare writes from
// the same inputs.
// Values in place of records: the files of --test-values and
// --calibration-values.
struct ValueFiles {
  std::string test;
  std::string calibration;
};

std::optional<std::vector<double>> ReadValues(const std::string& path, const std::string& what, std::ostream& err) {
  if (path.empty()) return std::nullopt;
  std::int64_t missing = 0;
  std::vector<double> values = importer::ReadValuesFile(path, missing);
  if (missing > 0) {
    err << missing << " of " << values.size() + static_cast<std::size_t>(missing) << " " << what << " values of "
        << path << " are NA or empty; they are left out\n";
  }
  return values;
}

std::optional<maps::Preparation> PrepareWithValues(const MapSettings& map, const maps::PrepareOptions& options,
                                                   const ValueFiles& values, Calibration& calibration,
                                                   std::ostream& err, bool showProgress) {
  const auto test = ReadValues(values.test, "test", err);
  const auto calibrationValues = ReadValues(values.calibration, "calibration", err);
  std::optional<maps::Preparation> preparation;
  maps::PlacedValues placed;
  if (test) {
    preparation = maps::PrepareValues(options, *test, calibrationValues, placed);
  } else {
    preparation = PrepareFromMap(map, options, err, showProgress);
    if (!preparation) return std::nullopt;
    if (calibrationValues) placed = maps::PlaceValues(*preparation, std::nullopt, calibrationValues);
  }
  for (const auto& [count, what] :
       {std::pair{placed.testOffMap, "test value"}, std::pair{placed.calibrationOffMap, "calibration value"}}) {
    if (const std::string note = importer::OffMapNote(count, what); !note.empty()) err << note << "\n";
  }
  if (placed.calibration) calibration = std::move(placed.calibration);
  return preparation;
}

int RunFromMap(BatchSettings settings, Calibration calibration, const std::string& calibrationOccurrences,
               const ValueFiles& values, const MapSettings& map, const maps::PrepareOptions& options, std::ostream& out,
               std::ostream& err, bool showProgress) {
  auto preparation = values.test.empty() && values.calibration.empty()
                         ? PrepareFromMap(map, options, err, showProgress)
                         : PrepareWithValues(map, options, values, calibration, err, showProgress);
  if (!preparation) return kNotDone;
  if (!calibrationOccurrences.empty()) {
    const maps::CalibrationClasses classes = maps::PrepareCalibration(options, calibrationOccurrences);
    if (const std::string report = maps::LeftOutReport(classes); !report.empty()) err << report << "\n";
    calibration = classes.values;
  }
  if (!settings.storeEngine) {
    // The memory engine takes the tables themselves; the input checks before
    // the run see the files they came from (a map named by a GDAL path that
    // is not a file counts as its records file).
    std::error_code ec;
    settings.presences = values.test.empty() ? map.occurrences : values.test;
    settings.areas = fs::is_regular_file(map.model, ec) ? map.model : settings.presences;
    return Run(settings, calibration, out, err, showProgress, &*preparation);
  }
  // The store engine imports files: the pair goes to a private folder.
  const TemporaryStore pair;
  settings.presences = (pair.Folder() / "presences.csv").string();
  settings.areas = (pair.Folder() / "areas.csv").string();
  maps::WritePresences(settings.presences, preparation->tables);
  maps::WriteAreas(settings.areas, preparation->tables);
  return Run(settings, calibration, out, err, showProgress, &*preparation);
}

// tallyfold-run's single run, the program's default command.
class RunCommand final : public cli::Command {
 public:
  RunCommand(cli::Parser& parser, RunProgramOptions& shared) : shared_(shared) {
    presences_ = Own(parser.Value("--presences", settings_.presences));
    areas_ = Own(parser.Value("--areas", settings_.areas));
    out_ = Own(parser.Value("--out", settings_.out));
    store_ = Own(parser.Value("--store", storePath_));
    model_ = Own(parser.Value("--model", shared.map.model));
    plotSize_ = Own(parser.Value("--plot-size", plotSizeText_));
    plotDpi_ = Own(parser.Value("--plot-dpi", plotDpiText_));
    calibration_ = Own(parser.Value("--calibration", calibrationPath_));
    calibrationOccurrences_ = Own(parser.Value("--calibration-occurrences", calibrationOccurrencesPath_));
    testValues_ = Own(parser.Value("--test-values", values_.test));
    calibrationValues_ = Own(parser.Value("--calibration-values", values_.calibration));
  }

  [[nodiscard]] bool Chosen() const override { return true; }
  [[nodiscard]] std::string_view Usage() const override { return kUsage; }

  // The manifest run's own options, without --manifest.
  void Refuse(const CLI::Option& option) const override {
    throw cli::BadCommandLine{option.get_name() + " needs --manifest"};
  }

  void Read() override {
    if (calibration_->count() > 0 && calibrationOccurrences_->count() > 0) {
      throw cli::BadCommandLine{"give --calibration or --calibration-occurrences, not both"};
    }
    if (calibrationValues_->count() > 0 && (calibration_->count() > 0 || calibrationOccurrences_->count() > 0)) {
      throw cli::BadCommandLine{"--calibration-values is in place of --calibration and --calibration-occurrences"};
    }
    const bool fromMap = model_->count() > 0 || shared_.occurrencesOption->count() > 0 || testValues_->count() > 0;
    if (fromMap) {
      for (const CLI::Option* inPlace : {presences_, areas_}) {
        if (inPlace->count() > 0) {
          throw cli::BadCommandLine{"option " + inPlace->get_name() + " cannot be used with --model and --occurrences"};
        }
      }
      if (testValues_->count() > 0) {
        if (shared_.occurrencesOption->count() > 0) {
          throw cli::BadCommandLine{"give --occurrences or --test-values, not both"};
        }
        if (calibrationOccurrences_->count() > 0) {
          throw cli::BadCommandLine{"--test-values goes with --calibration-values, not --calibration-occurrences"};
        }
        cli::RequireGiven({model_, testValues_, out_});
      } else {
        cli::RequireGiven({model_, shared_.occurrencesOption, out_});
      }
      map_ = shared_.map;
      mapOptions_ = ToPrepareOptions(*map_);
      // The omission threshold is told in the map's values too.
      if (calibration_->count() > 0 || calibrationOccurrences_->count() > 0 || calibrationValues_->count() > 0) {
        mapOptions_.classValues = true;
      }
    } else {
      cli::RequireGiven({presences_, areas_, out_});
      if (const CLI::Option* mapOption = cli::FirstGiven(shared_.map)) {
        throw cli::BadCommandLine{mapOption->get_name() + " is for --model runs"};
      }
      if (calibrationOccurrences_->count() > 0) {
        throw cli::BadCommandLine{"--calibration-occurrences needs --model: the records are placed on its map"};
      }
      if (calibrationValues_->count() > 0) {
        throw cli::BadCommandLine{"--calibration-values needs --model: the values are placed on its map"};
      }
    }
    for (const CLI::Option* option : {calibration_, calibrationOccurrences_, testValues_, calibrationValues_}) {
      if (option->count() > 0 && option->as<std::string>().empty()) {
        throw cli::BadCommandLine{option->get_name() + " needs a file name"};
      }
    }
    settings_.percent = shared_.numbers.percent;
    settings_.iterations = shared_.numbers.iterations;
    settings_.threshold = shared_.numbers.threshold;
    if (shared_.coordinatesOption->count() > 0) {
      if (shared_.coordinates.empty()) throw cli::BadCommandLine{"option --coordinates needs a value"};
      settings_.coordinates = shared_.coordinates;
    }
    if (store_->count() > 0) {
      // Refused here: an empty name would put the store's lock in the working folder.
      if (storePath_.empty()) throw cli::BadCommandLine{"--store needs a file name"};
      settings_.store = storePath_;
    }
    const cli::EngineChoice engine = cli::ReadEngineOptions(shared_.engine, settings_.store.has_value());
    settings_.storeEngine = engine.storeEngine;
    settings_.exactEngine = engine.exactEngine;
    settings_.threads = engine.threads.value_or(0);
    settings_.seed = engine.seed;
    if (shared_.plotOption->count() > 0) {
      if (shared_.plot.empty()) throw cli::BadCommandLine{"option --plot needs a value"};
      if (!plot::IsPictureFile(shared_.plot)) {
        throw cli::BadCommandLine{"--plot needs a file name ending in .svg or .png, not '" + Excerpt(shared_.plot) +
                                  "'"};
      }
      settings_.plot = shared_.plot;
    }
    if (plotSize_->count() > 0) {
      if (!settings_.plot) throw cli::BadCommandLine{"--plot-size needs --plot"};
      const auto size = ParsePlotSize(plotSizeText_);
      if (!size) {
        throw cli::BadCommandLine{
            "--plot-size needs a width from 600 to 6000 and a height from 400 to 6000 such as "
            "1600x700, not '" +
            Excerpt(plotSizeText_) + "'"};
      }
      settings_.plotWidth = size->first;
      settings_.plotHeight = size->second;
    }
    if (plotDpi_->count() > 0) {
      if (!settings_.plot) throw cli::BadCommandLine{"--plot-dpi needs --plot"};
      const auto dpi = cli::ParseWhole<int>(plotDpiText_, 1, 10000);
      if (!dpi) {
        throw cli::BadCommandLine{"--plot-dpi needs a whole number of dots per inch from 1 to 10000, not '" +
                                  Excerpt(plotDpiText_) + "'"};
      }
      settings_.plotDotsPerInch = *dpi;
    }
  }

  int Run(std::ostream& out, std::ostream& err) override {
    // The window's field checks, with the C locale's "." and ",".
    const checks::NumberFormat format;
    for (const auto& [box, text] :
         {std::pair{Box::TestPercent, &settings_.percent}, std::pair{Box::Iterations, &settings_.iterations},
          std::pair{Box::AUC, &settings_.threshold}}) {
      if (const auto complaint = checks::CheckField(box, *text, format)) {
        err << kProgram << complaint->message << "\n";
        return cli::kBadCommandLine;
      }
      // A number the run could not read at all ("1e309") is refused as well,
      // before any file is made.
      try {
        TextNumber(*text);
      } catch (const Error& error) {
        err << kProgram << error.what() << "\n";
        return cli::kBadCommandLine;
      }
    }
    if (const auto refusal = cli::NegativeIterations(settings_.iterations)) {
      err << kProgram << *refusal << "\n";
      return cli::kBadCommandLine;
    }
    const bool showProgress = &err == &std::cerr && isatty(STDERR_FILENO) == 1;
    if (const auto refusal = PictureRefusal(settings_)) {
      err << kProgram << *refusal << "\n";
      return kNotDone;
    }
    if (const auto status = RefuseOutputs(settings_, map_, err)) return *status;
    Calibration calibration;
    if (calibration_->count() > 0) {
      try {
        // The omission threshold needs the threshold's text as a decimal.
        analysis::CalibrationValuesLeftOut(settings_.threshold, 0);
        calibration = analysis::ReadCalibrationValues(calibrationPath_);
      } catch (const Error& failure) {
        err << "tallyfold-run: " << failure.what() << "\n";
        return kNotDone;
      }
    }
    if (map_) {
      return RunFromMap(settings_, calibration, calibrationOccurrencesPath_, values_, *map_, mapOptions_, out, err,
                        showProgress);
    }
    return tallyfold::batch::Run(settings_, calibration, out, err, showProgress);
  }

 private:
  RunProgramOptions& shared_;
  BatchSettings settings_;
  std::string storePath_;
  std::string plotSizeText_;
  std::string plotDpiText_;
  std::string calibrationPath_;
  std::string calibrationOccurrencesPath_;
  ValueFiles values_;
  std::optional<MapSettings> map_;  // with --model
  maps::PrepareOptions mapOptions_;
  CLI::Option* presences_ = nullptr;
  CLI::Option* areas_ = nullptr;
  CLI::Option* out_ = nullptr;
  CLI::Option* store_ = nullptr;
  CLI::Option* model_ = nullptr;
  CLI::Option* plotSize_ = nullptr;
  CLI::Option* plotDpi_ = nullptr;
  CLI::Option* calibration_ = nullptr;
  CLI::Option* calibrationOccurrences_ = nullptr;
  CLI::Option* testValues_ = nullptr;
  CLI::Option* calibrationValues_ = nullptr;
};

}  // namespace

std::unique_ptr<cli::Command> MakeRunCommand(cli::Parser& parser, RunProgramOptions& shared) {
  return std::make_unique<RunCommand>(parser, shared);
}

}  // namespace tallyfold::batch
