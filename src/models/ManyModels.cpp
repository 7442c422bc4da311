#include "models/ManyModels.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <thread>

#include "analysis/Omission.h"
#include "analysis/RunSafeguards.h"
#include "common/Error.h"
#include "common/NumberForms.h"
#include "common/OutputChecks.h"
#include "common/ScratchFolder.h"
#include "import/InputReader.h"
#include "models/ExclusiveFile.h"
#include "models/Manifest.h"
#include "models/ModelRun.h"
#include "models/ModelSeed.h"
#include "models/OutputFolder.h"
#include "models/SummaryTable.h"
#include "models/UsableCores.h"

namespace tallyfold::models {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kEraseLine = "\r\x1b[K";
constexpr std::size_t kMaxFaultsShown = 20;
constexpr const char* kNotRun = "not run: ";
constexpr const char* kResultsEnding = ".results.csv";
constexpr const char* kCoordinatesEnding = ".coordinates.csv";
constexpr const char* kPictureEnding = ".svg";

// Moves a run's finished files into place, its summary line first and its
// results file last, all or none: a run whose files are not all there is a
// failed run, and one whose results file is there has all of them.
void Publish(const std::vector<std::pair<fs::path, fs::path>>& files) {
  std::size_t published = 0;
  try {
    for (; published < files.size(); ++published) PublishNoReplace(files[published].first, files[published].second);
  } catch (...) {
    for (std::size_t i = 0; i < published; ++i) {
      std::error_code ignored;
      fs::remove(files[i].second, ignored);
    }
    throw;
  }
}

// The name a model's files share at one threshold.
std::string Stem(const std::string& name, const std::string& threshold, bool severalThresholds) {
  return severalThresholds ? name + ".t" + threshold : name;
}

// One summary line: its fields, and its text with the LF.
struct Line {
  std::vector<std::string> fields;
  std::string text;
};

Line MakeLine(std::vector<std::string> fields) {
  std::string text = CsvLine(fields);
  return {std::move(fields), std::move(text)};
}

// What one model's runs hand back, in threshold order.
struct ModelResult {
  std::vector<Line> lines;
  bool ready = false;
  // With a selection table: the model's figures for it.
  ModelFigures figures;
};

// What the run finds in the folder before it begins: per model and threshold
// the line of a run that is kept (resuming), and the files of publications a
// kill cut short, removed before anything runs.
struct Plan {
  std::vector<std::vector<std::optional<Line>>> kept;
  std::size_t keptCount = 0;
  std::vector<fs::path> leftovers;
  // Resuming over an earlier summary, which the new one replaces once whole.
  bool replaceSummary = false;
};

std::int64_t PassesPerRun(const std::string& iterations) {
  const double bound = TextNumber(iterations);
  if (!(bound >= 0)) return 0;
  return static_cast<std::int64_t>(std::min(std::floor(bound), 2147483646.0)) + 1;
}

std::string Duration(double seconds) {
  const auto whole = static_cast<long long>(std::llround(seconds));
  if (whole < 60) return std::to_string(whole) + " s";
  if (whole < 3600) return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
  return std::to_string(whole / 3600) + " h " + std::to_string(whole / 60 % 60) + " min";
}

std::uint64_t EntropySeed() {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

// What every model run shares.
struct RunShared {
  const ManyModelsSettings& settings;
  std::vector<const ManifestRow*> rows;
  std::vector<std::string> thresholds;
  std::vector<std::string> mapOptions;  // by slot
  SummarySettings summarySettings;
  std::uint64_t runSeed = 0;
  fs::path hidden;   // the output folder's hidden folder
  fs::path scratch;  // the run's scratch folder
  // With a selection table: the omission Es and the thresholds they stand for.
  std::vector<std::string> omissionThresholds;
  std::vector<std::string> omissionSensitivities;
};

// What one model's runs read once for all thresholds. Stays where it is made:
// `row` may point at `asTables`.
struct ModelInput {
  ModelInput() = default;
  ModelInput(const ModelInput&) = delete;
  ModelInput& operator=(const ModelInput&) = delete;

  std::optional<importer::InputTables> tables;
  std::string failure;  // why the map or the calibration records could not be read
  // The store engine reads files: a map's tables are written as a pair for it.
  std::optional<ScratchFolder> tableFolder;
  ManifestRow asTables;
  const ManifestRow* row = nullptr;
  std::optional<std::vector<std::int32_t>> calibration;
  // A map's value behind each class, for the omission threshold.
  std::vector<importer::MapValue> classes;
  bool float32 = false;
  // The evaluation values, once a run has read its presences.
  std::optional<std::vector<std::int32_t>> evaluation;
};

class Runner {
 public:
  Runner(const RunShared& shared, const Plan& plan, ExclusiveFile& summary)
      : shared_(shared),
        settings_(shared.settings),
        rows_(shared.rows),
        thresholds_(shared.thresholds),
        summary_(summary),
        results_(rows_.size()),
        passesPerRun_(PassesPerRun(settings_.iterations)) {
    for (std::size_t slot = 0; slot < rows_.size(); ++slot) {
      const auto& kept = plan.kept[slot];
      if (std::all_of(kept.begin(), kept.end(), [](const auto& line) { return line.has_value(); })) {
        for (const auto& line : kept) results_[slot].lines.push_back(*line);
        results_[slot].ready = true;
      } else {
        toRun_.push_back(slot);
      }
      kept_.push_back(kept);
    }
    std::lock_guard lock(mutex_);
    WriteReadyLines();
  }

  void Run(int workers, int threadsPerModel, std::ostream* progress) {
    threadsPerModel_ = threadsPerModel;
    start_ = Clock::now();
    std::vector<std::thread> pool;
    // A thread that cannot be started (memory short): the models run on the
    // workers started, or on this thread, without the progress line, when
    // none could be.
    try {
      pool.reserve(static_cast<std::size_t>(workers));
      for (int w = 0; w < workers; ++w) pool.emplace_back([this] { Work(); });
    } catch (const std::exception&) {
      if (pool.empty()) {
        Work();
        return;
      }
    }
    {
      // The line is redrawn a few times a second at most: a terminal write
      // can cost more than a whole small model.
      std::unique_lock lock(mutex_);
      Clock::time_point drawn;
      while (written_ < rows_.size()) {
        if (progress != nullptr && Clock::now() - drawn >= std::chrono::milliseconds(200)) {
          lock.unlock();
          DrawProgress(*progress);
          drawn = Clock::now();
          lock.lock();
        }
        changed_.wait_for(lock, std::chrono::milliseconds(200));
      }
    }
    for (std::thread& worker : pool) worker.join();
    if (progress != nullptr && progressShown_) *progress << kEraseLine << std::flush;
  }

  const std::vector<ModelResult>& Results() const { return results_; }
  const std::string& SummaryFailure() const { return summaryFailure_; }

 private:
  void Work() {
    while (true) {
      const std::size_t next = next_.fetch_add(1);
      if (next >= toRun_.size()) return;
      const std::size_t slot = toRun_[next];
      started_.store(next + 1);
      currentPass_.store(0);
      ModelResult result;
      RunOneModel(slot, next, result);
      std::lock_guard lock(mutex_);
      results_[slot] = std::move(result);
      results_[slot].ready = true;
      WriteReadyLines();
      changed_.notify_all();
    }
  }

  // `position`: the model's place among those run.
  void RunOneModel(std::size_t slot, std::size_t position, ModelResult& result) {
    const ManifestRow& row = *rows_[slot];
    const std::uint64_t seed = ModelSeed(shared_.runSeed, row.name);
    ModelInput input;
    input.row = &row;
    ReadInput(row, input);
    ReadCalibration(row, input);
    for (std::size_t t = 0; t < thresholds_.size(); ++t) {
      if (kept_[slot][t]) {
        result.lines.push_back(*kept_[slot][t]);
        continue;
      }
      std::optional<Line> line;
      std::int32_t counted = 0;
      try {
        line = RunAtThreshold(slot, position, t, seed, input, counted);
      } catch (const std::exception& failure) {
        line = LineOf(slot, thresholds_[t], seed, analysis::FailureText(failure), {});
      }
      // Passes a failed run never reached are counted as done, for the time left.
      passesDone_.fetch_add(passesPerRun_ - counted);
      result.lines.push_back(std::move(*line));
    }
    if (settings_.modelProgress) {
      const std::int64_t total = passesPerRun_ * static_cast<std::int64_t>(thresholds_.size());
      settings_.modelProgress(row.name, total, total, &result.lines.front().fields[kStatusField]);
    }
    if (settings_.selection) result.figures = SelectionFigures(row, input, result.lines.front().fields);
  }

  // What the selection table needs of a model beyond its summary line at the
  // first threshold.
  ModelFigures SelectionFigures(const ManifestRow& row, ModelInput& input, const std::vector<std::string>& line) {
    const auto evaluation = [&]() -> const std::vector<std::int32_t>& {
      if (!input.evaluation) {
        input.evaluation = analysis::ClassValuesOf(
            input.tables ? input.tables->presences : importer::ReadPresences(input.row->presences.string()));
      }
      return *input.evaluation;
    };
    std::function<RawMap()> likelihood;
    if (settings_.likelihood) likelihood = [&] { return settings_.likelihood(row); };
    return MakeModelFigures(line, row, shared_.omissionSensitivities, input.calibration ? &*input.calibration : nullptr,
                            evaluation, likelihood);
  }

  Line LineOf(std::size_t slot, const std::string& threshold, std::uint64_t seed, const std::string& status,
              const analysis::RunRecord& record) const {
    return MakeLine(SummaryFields(rows_[slot]->name, threshold, seed, status, record, shared_.summarySettings,
                                  shared_.mapOptions[slot]));
  }

  // A map is read once for all its thresholds.
  void ReadInput(const ManifestRow& row, ModelInput& input) {
    if (!row.IsMap() || !settings_.maps || (settings_.stop && settings_.stop())) return;
    try {
      MapTables map = settings_.maps(row);
      input.tables = std::move(map.tables);
      input.classes = std::move(map.classes);
      input.float32 = map.float32;
      if (settings_.writeTables && settings_.engine == ModelEngine::Store) {
        input.tableFolder.emplace("tables", "Cannot create a working folder", shared_.scratch);
        ManifestRow& asTables = input.asTables;
        asTables = row;
        asTables.model.clear();
        asTables.occurrences.clear();
        asTables.presences = input.tableFolder->Folder() / "presences.csv";
        asTables.areas = input.tableFolder->Folder() / "areas.csv";
        settings_.writeTables(*input.tables, asTables.presences, asTables.areas);
        input.row = &asTables;
        input.tables.reset();
      }
    } catch (const std::exception& failure) {
      input.failure = analysis::FailureText(failure);
    }
  }

  // The calibration values, read once for all thresholds.
  void ReadCalibration(const ManifestRow& row, ModelInput& input) {
    if (!input.failure.empty() || (row.calibration.empty() && row.calibrationOccurrences.empty())) return;
    try {
      if (!row.calibration.empty()) {
        input.calibration = analysis::ReadCalibrationValues(row.calibration.string());
      } else if (settings_.calibrationMaps) {
        input.calibration = settings_.calibrationMaps(row);
      } else {
        throw Error("maps cannot be read by this build: give calibration records as a 'calibration' file");
      }
    } catch (const std::exception& failure) {
      input.failure = analysis::FailureText(failure);
    }
  }

  // One run of the model, its files published; throws why it failed.
  Line RunAtThreshold(std::size_t slot, std::size_t position, std::size_t t, std::uint64_t seed, ModelInput& input,
                      std::int32_t& counted) {
    const std::string& threshold = thresholds_[t];
    if (settings_.stop) {
      if (const auto reason = settings_.stop()) throw Error(std::string(kNotRun) + *reason);
    }
    if (!input.failure.empty()) throw Error(input.failure);
    ScratchFolder scratch("model", "Cannot create a working folder", shared_.scratch);
    ModelRunRequest request;
    request.row = input.row;
    request.tables = input.tables ? &*input.tables : nullptr;
    request.percent = settings_.percent;
    request.iterations = settings_.iterations;
    request.threshold = threshold;
    request.seed = seed;
    request.results = scratch.Folder() / "results.csv";
    if (settings_.coordinates) request.coordinates = scratch.Folder() / "coordinates.csv";
    request.scratch = scratch.Folder();
    request.stop = settings_.stop;
    request.engine = settings_.engine;
    request.threads = threadsPerModel_;
    ModelRunOutcome outcome = models::RunModel(request, [&](std::int32_t passes) {
      passesDone_.fetch_add(passes - counted);
      counted = passes;
      if (settings_.modelProgress) {
        settings_.modelProgress(rows_[slot]->name, static_cast<std::int64_t>(t) * passesPerRun_ + passes,
                                passesPerRun_ * static_cast<std::int64_t>(thresholds_.size()), nullptr);
      }
      // The line shows the model started last.
      if (started_.load() == position + 1) {
        currentPass_.store(static_cast<std::int64_t>(t) * passesPerRun_ + passes);
      }
    });
    if (!outcome.done) throw Error(outcome.status);
    if (input.calibration) {
      if (!input.evaluation) {
        input.evaluation = analysis::ClassValuesOf(
            input.tables ? input.tables->presences : importer::ReadPresences(input.row->presences.string()));
      }
      outcome.record.omission = analysis::OmissionAt(threshold, *input.calibration, *input.evaluation);
      if (const auto& id = outcome.record.omission->thresholdValue) {
        if (const auto value = importer::ValueOfClass(input.classes, *id)) {
          outcome.record.omission->thresholdMapValue = value;
          outcome.record.omission->thresholdMapText = importer::MapValueText(*value, input.float32);
        }
      }
    }
    Line done = LineOf(slot, threshold, seed, kDoneStatus, outcome.record);
    PublishRun(*rows_[slot], threshold, scratch.Folder(), request, outcome.record, done);
    return done;
  }

  // Draws the run's picture, then moves its files into place.
  void PublishRun(const ManifestRow& row, const std::string& threshold, const fs::path& folder,
                  const ModelRunRequest& request, const analysis::RunRecord& record, const Line& done) {
    const bool several = thresholds_.size() > 1;
    const fs::path picture = folder / "picture.svg";
    if (settings_.pictures) {
      const std::lock_guard drawing(drawingMutex_);
      settings_.pictures(record, request.coordinates, picture);
    }
    const fs::path lineFile = folder / "line.csv";
    {
      ExclusiveFile file(lineFile);
      file.Write(done.text);
      file.Close();
    }
    std::vector<std::pair<fs::path, fs::path>> files = {
        {lineFile, LineFile(shared_.hidden, Stem(row.name, threshold, several))}};
    if (request.coordinates) {
      files.emplace_back(*request.coordinates,
                         ModelFile(settings_.outDir, row.name, threshold, several, kCoordinatesEnding));
    }
    if (settings_.pictures) {
      files.emplace_back(picture, ModelFile(settings_.outDir, row.name, threshold, several, kPictureEnding));
    }
    files.emplace_back(request.results, ModelFile(settings_.outDir, row.name, threshold, several, kResultsEnding));
    Publish(files);
  }

  // REQUIRES: mutex_ held. A model's lines go out in one write, in manifest
  // order as soon as every model before them is finished, so a run cut short
  // leaves a whole beginning of the table.
  void WriteReadyLines() {
    while (written_ < rows_.size() && results_[written_].ready) {
      if (summaryFailure_.empty()) {
        try {
          std::string text;
          for (const Line& line : results_[written_].lines) text += line.text;
          summary_.Write(text);
        } catch (const std::exception& failure) {
          summaryFailure_ = failure.what();
        }
      }
      ++written_;
    }
  }

  void DrawProgress(std::ostream& progress) {
    const std::size_t models = std::max<std::size_t>(1, toRun_.size());
    const std::size_t k = std::max<std::size_t>(1, std::min(started_.load(), models));
    const std::int64_t perModel = passesPerRun_ * static_cast<std::int64_t>(thresholds_.size());
    const std::int64_t total = perModel * static_cast<std::int64_t>(models);
    const std::int64_t done = passesDone_.load();
    std::string line = "model " + std::to_string(k) + " of " + std::to_string(models) + ", pass " +
                       std::to_string(std::min(currentPass_.load(), perModel)) + " of " + std::to_string(perModel);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    if (done > 0 && elapsed >= 1 && total > done) {
      line += ", about " + Duration(elapsed * static_cast<double>(total - done) / static_cast<double>(done)) + " left";
    }
    progress << kEraseLine << line << std::flush;
    progressShown_ = true;
  }

  const RunShared& shared_;
  const ManyModelsSettings& settings_;
  const std::vector<const ManifestRow*>& rows_;
  const std::vector<std::string>& thresholds_;
  ExclusiveFile& summary_;
  int threadsPerModel_ = 1;
  std::vector<std::size_t> toRun_;                      // slots with a run to do, ascending
  std::vector<std::vector<std::optional<Line>>> kept_;  // by slot and threshold

  std::mutex drawingMutex_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ModelResult> results_;  // guarded by mutex_
  std::size_t written_ = 0;           // guarded by mutex_
  std::string summaryFailure_;        // guarded by mutex_

  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> started_{0};
  std::atomic<std::int64_t> passesDone_{0};
  std::atomic<std::int64_t> currentPass_{0};
  const std::int64_t passesPerRun_;
  Clock::time_point start_;
  bool progressShown_ = false;
};

// The thresholds as the files and the summary write them; the same number
// twice is refused.
std::vector<std::string> ThresholdTexts(const std::vector<std::string>& given) {
  std::vector<std::string> texts;
  for (const std::string& text : given) {
    const std::string number = NumberText(TextNumber(text));
    if (std::find(texts.begin(), texts.end(), number) != texts.end()) {
      throw Error("The threshold " + number + " is given twice");
    }
    texts.push_back(number);
  }
  if (texts.empty()) throw Error("No threshold is given");
  return texts;
}

void RequireFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return;
  if (fs::exists(fs::symlink_status(folder, ec))) {
    throw Error("The output folder " + folder.string() + " is not a folder");
  }
  fs::create_directories(folder, ec);
  if (ec) throw Error("Cannot create the output folder " + folder.string(), ec.message());
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The complete lines of an earlier summary by model and threshold; a last
// line a kill cut short is left out.
std::map<std::pair<std::string, std::string>, Line> ReadEarlierSummary(const fs::path& summary) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(summary, ec))) {
    throw Error(summary.string() + " is not a file: a run never writes over it; move it or give another --summary");
  }
  std::ifstream in(summary, std::ios::binary);
  if (!in) throw Error("Cannot read the summary " + summary.string(), "no permission");
  std::map<std::pair<std::string, std::string>, Line> lines;
  std::string text;
  bool header = true;
  while (std::getline(in, text)) {
    if (in.eof()) break;  // no LF: cut short
    if (header) {
      if (text != kSummaryHeader) {
        throw Error(summary.string() +
                    " line 1: not the header of a summary table of this tallyfold-run, so --resume cannot go on "
                    "from it; move it or give another --summary");
      }
      header = false;
      continue;
    }
    try {
      std::vector<std::string> fields = SplitCsvLine(text);
      if (fields.size() != kSummaryFields) continue;
      auto key = std::pair(fields[kNameField], fields[kThresholdField]);
      lines[key] = {std::move(fields), text + "\n"};
    } catch (const Error&) {
      // A line that does not read is no run kept.
    }
  }
  return lines;
}

// Why the run `line` records is not kept for a run with `fields`' settings;
// none when it is.
std::optional<std::string> NotKept(const Line& line, const std::vector<std::string>& fields) {
  if (line.fields.size() != kSummaryFields || line.fields[kNameField] != fields[kNameField] ||
      line.fields[kThresholdField] != fields[kThresholdField]) {
    return "its summary line is not its own";
  }
  if (line.fields[kStatusField] != kDoneStatus) return "its summary line says " + line.fields[kStatusField];
  for (const std::size_t field : kRunSettingsFields) {
    if (line.fields[field] != fields[field]) {
      return "it was run with " + SettingAsOption(field, line.fields[field]) + ", this run has " +
             SettingAsOption(field, fields[field]);
    }
  }
  if (line.fields[kMapOptionsField] != fields[kMapOptionsField]) {
    return "its map was read with the settings '" + line.fields[kMapOptionsField] + "', this run's are '" +
           fields[kMapOptionsField] + "'";
  }
  return std::nullopt;
}

// A model's files at one threshold besides its results file.
std::vector<fs::path> OtherFiles(const ManyModelsSettings& settings, const std::string& name,
                                 const std::string& threshold, bool several) {
  std::vector<fs::path> others;
  if (settings.coordinates) others.push_back(ModelFile(settings.outDir, name, threshold, several, kCoordinatesEnding));
  if (settings.pictures) others.push_back(ModelFile(settings.outDir, name, threshold, several, kPictureEnding));
  return others;
}

template <typename Fault>
void WrittenOnce(const fs::path& path, std::set<fs::path>& seen, const Fault& fault) {
  std::error_code ec;
  if (!seen.insert(fs::weakly_canonical(path, ec)).second) {
    fault(path.string() + " would be written twice: choose another summary file");
  }
}

// The line a run published for itself, if any; one that does not read has
// no fields.
std::optional<Line> PublishedLine(const fs::path& lineFile) {
  const auto text = ReadLineFile(lineFile);
  if (!text) return std::nullopt;
  try {
    return Line{SplitCsvLine(text->substr(0, text->find('\n'))), *text};
  } catch (const Error&) {
    return Line{{}, *text};
  }
}

void ThrowIfAny(const std::vector<std::string>& faults) {
  if (faults.empty()) return;
  std::string text;
  for (std::size_t i = 0; i < faults.size() && i < kMaxFaultsShown; ++i) text += (i ? "\n" : "") + faults[i];
  if (faults.size() > kMaxFaultsShown) text += "\n... and " + std::to_string(faults.size() - kMaxFaultsShown) + " more";
  throw Error(text);
}

// Looks at every file the run would write. Without resuming, any there
// refuses the run; resuming, a model run whose results file is there is kept
// when its line says it is done with the same settings and its other files
// are there too, and the files of a publication a kill cut short (its line
// published, its results file not) are left over. Everything else there
// refuses the run.
Plan PlanRuns(const RunShared& shared, const fs::path& summary) {
  const ManyModelsSettings& settings = shared.settings;
  Plan plan;
  std::vector<std::string> faults;
  const auto fault = [&](const std::string& text) { faults.push_back(text); };
  const std::string resumeHint = settings.resume ? "" : ", or give --resume to keep the runs done";

  std::map<std::pair<std::string, std::string>, Line> earlier;
  if (Exists(summary)) {
    if (settings.resume) {
      earlier = ReadEarlierSummary(summary);
      plan.replaceSummary = true;
    } else {
      fault(summary.string() +
            " already exists: a run never writes over a file; move it or choose another folder, or give --resume "
            "to go on with the run that wrote it");
    }
  }
  std::set<fs::path> seen;
  std::error_code ec;
  seen.insert(fs::weakly_canonical(summary, ec));
  const bool several = shared.thresholds.size() > 1;
  plan.kept.resize(shared.rows.size());
  for (std::size_t slot = 0; slot < shared.rows.size(); ++slot) {
    const ManifestRow& row = *shared.rows[slot];
    for (const std::string& threshold : shared.thresholds) {
      std::optional<Line>& kept = plan.kept[slot].emplace_back();
      const fs::path results = ModelFile(settings.outDir, row.name, threshold, several, kResultsEnding);
      const std::vector<fs::path> others = OtherFiles(settings, row.name, threshold, several);
      for (const fs::path& path : others) WrittenOnce(path, seen, fault);
      WrittenOnce(results, seen, fault);
      const fs::path lineFile = LineFile(shared.hidden, Stem(row.name, threshold, several));
      std::optional<Line> line = PublishedLine(lineFile);
      if (Exists(results)) {
        if (!settings.resume) {
          fault(results.string() + " already exists: a run never writes over a file; move it or choose another folder" +
                resumeHint);
          continue;
        }
        if (!line) {
          if (const auto found = earlier.find({row.name, threshold}); found != earlier.end()) line = found->second;
        }
        const std::vector<std::string> fields =
            SummaryFields(row.name, threshold, 0, kDoneStatus, {}, shared.summarySettings, shared.mapOptions[slot]);
        std::optional<std::string> why =
            line ? NotKept(*line, fields) : std::optional<std::string>("no summary line says it is done");
        for (const fs::path& path : others) {
          if (!why && !Exists(path)) why = path.string() + " is missing: give the options of the run that wrote it";
        }
        if (why) {
          fault(results.string() + " already exists and its run is not kept: " + *why +
                "; move it or choose another folder");
          continue;
        }
        kept = line;
        ++plan.keptCount;
        continue;
      }
      // No results file: whatever the run's line published is a leftover.
      const bool interrupted = line.has_value();
      for (const fs::path& path : others) {
        if (!Exists(path)) continue;
        if (interrupted && settings.resume) {
          plan.leftovers.push_back(path);
        } else {
          fault(path.string() + " already exists: a run never writes over a file; move it or choose another folder" +
                (interrupted ? resumeHint : ""));
        }
      }
      if (interrupted) plan.leftovers.push_back(lineFile);
    }
  }
  ThrowIfAny(faults);
  return plan;
}

std::string JoinThresholds(const std::vector<std::string>& thresholds) {
  std::string text;
  for (const std::string& threshold : thresholds) text += (text.empty() ? "" : ";") + threshold;
  return text;
}

// Draws into a hidden file beside the picture and renames it into place (over
// an earlier run's when resuming). False after telling `err` why not.
bool DrawSummaryPicture(const ManyModelsSettings& settings, const std::vector<ModelResult>& results,
                        std::ostream& err) {
  const fs::path& picture = *settings.summaryPicture;
  const fs::path temporary = picture.parent_path() / ("." + picture.stem().string() + "." + ProcessTag() + ".part" +
                                                      picture.extension().string());
  try {
    std::vector<std::vector<std::string>> lines;
    for (const ModelResult& result : results) {
      for (const Line& line : result.lines) lines.push_back(line.fields);
    }
    settings.drawSummary(lines, temporary);
    if (settings.resume) {
      std::error_code ec;
      fs::rename(temporary, picture, ec);
      if (ec) throw Error("Cannot put the picture in place of " + picture.string(), ec.message());
    } else {
      PublishNoReplace(temporary, picture);
    }
    return true;
  } catch (const std::exception& failure) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    err << "tallyfold-run: " << failure.what() << "\n";
    return false;
  }
}

// What a run sets up before its first model and keeps until its end.
struct RunSetup {
  std::vector<const ManifestRow*> rows;
  std::vector<std::string> thresholds;
  Manifest manifest;
  fs::path summaryPath;
  std::optional<OutputFolder> folder;
  std::optional<RunScratch> scratch;
  std::optional<RunShared> shared;
  Plan plan;
  std::optional<ExclusiveFile> summary;
  fs::path summaryFile;  // where the lines go while the run goes on
  int workers = 1;
  int threadsPerModel = 1;
};

std::vector<const ManifestRow*> ShardRows(const Manifest& manifest, const Shard& shard) {
  std::vector<const ManifestRow*> rows;
  for (const ManifestRow& row : manifest.rows) {
    if (static_cast<int>(row.index % static_cast<std::size_t>(shard.count)) == shard.index) rows.push_back(&row);
  }
  return rows;
}

fs::path SummaryPath(const ManyModelsSettings& settings) {
  const std::string summaryName =
      settings.shard.count == 1
          ? std::string("summary.csv")
          : "summary-" + std::to_string(settings.shard.index) + "-of-" + std::to_string(settings.shard.count) + ".csv";
  return settings.summary.value_or(settings.outDir / summaryName);
}

// Every output is tested before the folder is made: a refused run makes
// nothing. Under the lock the test is made again, for what it keeps. Whether
// the summary picture goes into the output folder, to be tested once the
// folder is there.
bool CheckOutputsBeforeFolder(const RunShared& shared, const fs::path& summaryPath) {
  const ManyModelsSettings& settings = shared.settings;
  std::error_code ec;
  PlanRuns(shared, summaryPath);
  if (settings.summary && !(settings.resume && Exists(*settings.summary))) {
    RequireNewOutputs({settings.summary->string()});
  }
  const bool pictureNew = settings.summaryPicture && !(settings.resume && Exists(*settings.summaryPicture));
  const bool pictureInFolder =
      pictureNew && fs::weakly_canonical(fs::absolute(*settings.summaryPicture).parent_path(), ec) ==
                        fs::weakly_canonical(fs::absolute(settings.outDir), ec);
  if (pictureNew && !pictureInFolder) RequireNewOutputs({settings.summaryPicture->string()});
  if (pictureNew && fs::weakly_canonical(*settings.summaryPicture, ec) == fs::weakly_canonical(summaryPath, ec)) {
    throw Error(settings.summaryPicture->string() + " would be written twice: choose another picture file");
  }
  return pictureInFolder;
}

void ChooseThreads(const ManyModelsSettings& settings, RunSetup& run) {
  const int cores = UsableCores();
  if (settings.jobs && *settings.jobs < 1) throw Error("--jobs needs at least 1 job");
  run.workers = std::max(1, static_cast<int>(std::min<std::size_t>(settings.jobs.value_or(cores), run.rows.size())));
  // The jobs share the cores: no more threads in all than there are cores.
  // The store engine runs a model on one thread.
  run.threadsPerModel =
      settings.engine == ModelEngine::Store ? 1 : settings.threads.value_or(std::max(1, cores / run.workers));
}

void RemoveLeftovers(const Plan& plan) {
  for (const fs::path& leftover : plan.leftovers) {
    std::error_code ec;
    fs::remove(leftover, ec);
    if (ec) throw Error("Cannot remove " + leftover.string() + ", left by a run cut short", ec.message());
  }
}

void MakeLinesFolder(const fs::path& lines) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(lines, ec))) {
    fs::create_directory(lines, ec);
    if (ec || !fs::is_directory(fs::symlink_status(lines, ec))) {
      throw Error("Cannot create the folder " + lines.string(), ec ? ec.message() : "something else is there");
    }
  }
}

bool SelectionInFolder(const ManyModelsSettings& settings) {
  std::error_code ec;
  return fs::weakly_canonical(fs::absolute(*settings.selection).parent_path(), ec) ==
         fs::weakly_canonical(fs::absolute(settings.outDir), ec);
}

// The omission Es of the selection table, checked; by default the first
// threshold's.
void SetUpSelection(const ManyModelsSettings& settings, RunShared& shared) {
  if (settings.resume || settings.shard.count > 1) {
    throw Error("A selection table is made from the whole manifest in one run: leave out --resume and --shard");
  }
  shared.omissionThresholds = settings.omissionThresholds;
  if (shared.omissionThresholds.empty()) {
    try {
      shared.omissionThresholds.push_back(SensitivityOfOmission(shared.thresholds.front()));
    } catch (const Error&) {
      throw Error("The omission E of the selection cannot be taken from the threshold " + shared.thresholds.front() +
                  ": give --omission-threshold");
    }
  }
  for (const std::string& e : shared.omissionThresholds) {
    const std::string sensitivity = SensitivityOfOmission(e);
    if (std::find(shared.omissionSensitivities.begin(), shared.omissionSensitivities.end(), sensitivity) !=
        shared.omissionSensitivities.end()) {
      throw Error("The omission threshold " + e + " is given twice");
    }
    shared.omissionSensitivities.push_back(sensitivity);
  }
  std::error_code ec;
  if (fs::weakly_canonical(*settings.selection, ec) == fs::weakly_canonical(SummaryPath(settings), ec)) {
    throw Error(settings.selection->string() + " would be written twice: choose another selection file");
  }
  // One in the output folder is tested once the folder is there.
  if (!SelectionInFolder(settings)) RequireNewOutputs({settings.selection->string()});
}

// Writes the selection table into its new file and names the selected lines
// on `out`; false after telling `err` why not.
bool WriteSelection(const ManyModelsSettings& settings, const RunShared& shared,
                    const std::vector<ModelResult>& results, std::ostream& out, std::ostream& err) {
  std::vector<ModelFigures> models;
  models.reserve(results.size());
  for (const ModelResult& result : results) models.push_back(result.figures);
  SelectionTableSettings table;
  table.rule = settings.rule;
  table.omissionThresholds = shared.omissionThresholds;
  table.grouped = std::any_of(models.begin(), models.end(), [](const ModelFigures& m) { return !m.group.empty(); });
  try {
    ExclusiveFile file(*settings.selection);
    file.Write(SelectionTable(models, table));
    file.Close();
  } catch (const std::exception& failure) {
    err << "tallyfold-run: " << failure.what() << "\n";
    return false;
  }
  std::string selected;
  for (const SelectionLine& line : SelectionLines(models, table)) {
    if (line.selected) selected += (selected.empty() ? "" : ", ") + line.label;
  }
  out << "Selection: " << settings.selection->string() << "\n";
  out << "Selected (" << SelectionOrderName(settings.rule.order) << "): " << (selected.empty() ? "none" : selected)
      << "\n";
  return true;
}

// Everything before the first model runs; throws what refuses the run.
void SetUp(const ManyModelsSettings& settings, RunSetup& run) {
  if (settings.shard.count < 1 || settings.shard.index < 0 || settings.shard.index >= settings.shard.count) {
    throw Error("The shard " + std::to_string(settings.shard.index) + "/" + std::to_string(settings.shard.count) +
                " does not exist: give i/n with 0 <= i < n");
  }
  run.manifest = ReadManifest(settings.manifest, {settings.occurrences, true});
  run.thresholds = ThresholdTexts(settings.thresholds);
  run.rows = ShardRows(run.manifest, settings.shard);
  std::vector<std::string> mapOptions;
  mapOptions.reserve(run.rows.size());
  for (const ManifestRow* row : run.rows) {
    mapOptions.push_back(row->IsMap() && settings.mapOptions ? settings.mapOptions(*row) : std::string());
  }
  run.summaryPath = SummaryPath(settings);
  const fs::path hidden = settings.outDir / kHiddenFolder;
  const std::string baseSeed = settings.seed ? std::to_string(*settings.seed) : std::string("entropy");
  run.shared.emplace(
      RunShared{settings,
                run.rows,
                run.thresholds,
                std::move(mapOptions),
                SummarySettings{settings.percent, settings.iterations, baseSeed, JoinThresholds(run.thresholds)},
                settings.seed.value_or(EntropySeed()),
                hidden,
                {},
                {},
                {}});
  if (settings.selection) SetUpSelection(settings, *run.shared);
  const bool pictureInFolder = CheckOutputsBeforeFolder(*run.shared, run.summaryPath);
  RequireFolder(settings.outDir);
  if (pictureInFolder) RequireNewOutputs({settings.summaryPicture->string()});
  if (settings.selection && SelectionInFolder(settings)) RequireNewOutputs({settings.selection->string()});
  run.folder.emplace(settings.outDir, settings.shard.index, settings.shard.count);
  run.folder->RemoveDeadLeftovers(run.summaryPath);
  run.plan = PlanRuns(*run.shared, run.summaryPath);

  ChooseThreads(settings, run);
  // Set up for threads even for one job, so that --jobs never changes how
  // the engine is set up.
  PrepareParallelRuns(settings.engine);

  RemoveLeftovers(run.plan);
  MakeLinesFolder(run.folder->Hidden() / "lines");
  run.scratch.emplace(run.folder->Hidden());
  run.shared->scratch = run.scratch->Folder();
  run.summaryFile = run.plan.replaceSummary ? SummaryTemporary(run.summaryPath) : run.summaryPath;
  run.summary.emplace(run.summaryFile);
  run.summary->Write(std::string(kSummaryHeader) + "\n");
}

struct RunCounts {
  std::size_t done = 0;
  std::size_t failed = 0;
};

RunCounts ReportFailures(const std::vector<ModelResult>& results, std::ostream& err) {
  RunCounts counts;
  std::size_t notRun = 0;
  std::string notRunReason;
  for (const ModelResult& result : results) {
    for (const Line& line : result.lines) {
      const auto& fields = line.fields;
      if (fields[kStatusField] == kDoneStatus) {
        ++counts.done;
        continue;
      }
      ++counts.failed;
      // After a stop, the runs never begun are counted rather than listed.
      if (fields[kStatusField].starts_with(kNotRun)) {
        if (notRun++ == 0) notRunReason = fields[kStatusField].substr(std::string_view(kNotRun).size());
        continue;
      }
      err << "tallyfold-run: model " << fields[kNameField] << " at threshold " << fields[kThresholdField]
          << " failed: " << fields[kStatusField] << "\n";
    }
  }
  if (notRun > 0) err << "tallyfold-run: " << notRunReason << ": " << notRun << " runs were not begun\n";
  return counts;
}

// Whether the summary is whole and in place.
bool CloseSummary(const Runner& runner, RunSetup& run, std::ostream& err) {
  if (!runner.SummaryFailure().empty()) {
    err << "tallyfold-run: " << runner.SummaryFailure() << "\n";
    return false;
  }
  try {
    run.summary->Close();
    // The earlier summary gives way only to a whole one.
    if (run.plan.replaceSummary) {
      std::error_code ec;
      fs::rename(run.summaryFile, run.summaryPath, ec);
      if (ec) throw Error("Cannot put the summary in place of " + run.summaryPath.string(), ec.message());
    }
  } catch (const std::exception& failure) {
    err << "tallyfold-run: " << failure.what() << "\n";
    return false;
  }
  return true;
}

}  // namespace

fs::path ModelFile(const fs::path& outDir, const std::string& name, const std::string& threshold,
                   bool severalThresholds, const char* ending) {
  return outDir / (Stem(name, threshold, severalThresholds) + ending);
}

int RunManyModels(const ManyModelsSettings& settings, std::ostream& out, std::ostream& err, std::ostream* progress) {
  RunSetup run;
  try {
    SetUp(settings, run);
  } catch (const std::exception& refusal) {
    err << "tallyfold-run: " << refusal.what() << "\n";
    return 1;
  }

  Runner runner(*run.shared, run.plan, *run.summary);
  runner.Run(run.workers, run.threadsPerModel, progress);

  const RunCounts counts = ReportFailures(runner.Results(), err);
  const bool summaryWritten = CloseSummary(runner, run, err);
  bool pictureDrawn = true;
  if (summaryWritten && settings.summaryPicture && settings.drawSummary) {
    pictureDrawn = DrawSummaryPicture(settings, runner.Results(), err);
  }
  if (!summaryWritten && run.plan.replaceSummary) {
    std::error_code ignored;
    fs::remove(run.summaryFile, ignored);
  }
  out << "Models: " << run.rows.size() << ", thresholds: " << run.thresholds.size() << ", runs done: " << counts.done
      << ", failed: " << counts.failed << "\n";
  if (run.plan.keptCount > 0) out << "Runs kept from the earlier run: " << run.plan.keptCount << "\n";
  if (summaryWritten) out << "Summary: " << run.summaryPath.string() << "\n";
  const bool selectionWritten =
      !settings.selection || WriteSelection(settings, *run.shared, runner.Results(), out, err);
  if (settings.summaryPicture && pictureDrawn && summaryWritten) {
    out << "Summary picture: " << settings.summaryPicture->string() << "\n";
  }
  return counts.failed == 0 && summaryWritten && pictureDrawn && selectionWritten ? 0 : 1;
}

}  // namespace tallyfold::models
