#include "models/ManyModels.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <thread>

#include "common/Error.h"
#include "common/NumberForms.h"
#include "common/OutputChecks.h"
#include "common/ScratchFolder.h"
#include "models/ExclusiveFile.h"
#include "models/Manifest.h"
#include "models/ModelRun.h"
#include "models/ModelSeed.h"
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

// A folder of one run's own, removed with what it holds.
class Scratch : public ScratchFolder {
 public:
  Scratch() : ScratchFolder("tallyfold-model", "Cannot create a working folder") {}
};

// Copies a run's files into the folder, all or none: a run whose files are
// not all there is a failed run.
void Publish(const std::vector<std::pair<fs::path, fs::path>>& files) {
  std::size_t published = 0;
  try {
    for (; published < files.size(); ++published) PublishCopy(files[published].first, files[published].second);
  } catch (...) {
    for (std::size_t i = 0; i < published; ++i) {
      std::error_code ignored;
      fs::remove(files[i].second, ignored);
    }
    throw;
  }
}

// What one model's runs hand back, in threshold order.
struct ModelResult {
  std::vector<std::vector<std::string>> lines;
  bool ready = false;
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

class Runner {
 public:
  Runner(const ManyModelsSettings& settings, std::vector<const ManifestRow*> rows, std::vector<std::string> thresholds,
         std::uint64_t runSeed, ExclusiveFile& summary)
      : settings_(settings),
        rows_(std::move(rows)),
        thresholds_(std::move(thresholds)),
        runSeed_(runSeed),
        summary_(summary),
        results_(rows_.size()),
        passesPerRun_(PassesPerRun(settings.iterations)) {}

  void Run(int workers, int threadsPerModel, std::ostream* progress) {
    threadsPerModel_ = threadsPerModel;
    start_ = Clock::now();
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(workers));
    for (int w = 0; w < workers; ++w) pool.emplace_back([this] { Work(); });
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
      const std::size_t slot = next_.fetch_add(1);
      if (slot >= rows_.size()) return;
      started_.store(slot + 1);
      currentPass_.store(0);
      ModelResult result;
      RunOneModel(slot, result);
      std::lock_guard lock(mutex_);
      results_[slot] = std::move(result);
      results_[slot].ready = true;
      WriteReadyLines();
      changed_.notify_all();
    }
  }

  void RunOneModel(std::size_t slot, ModelResult& result) {
    const ManifestRow& row = *rows_[slot];
    const std::uint64_t seed = ModelSeed(runSeed_, row.name);
    // A map is read once for all its thresholds.
    std::optional<importer::InputTables> tables;
    std::string mapFailure;
    // The store engine reads files: a map's tables are written as a pair for it.
    std::optional<Scratch> tableFolder;
    ManifestRow asTables;
    const ManifestRow* input = &row;
    if (row.IsMap() && settings_.maps && !(settings_.stop && settings_.stop())) {
      try {
        tables = settings_.maps(row);
        if (settings_.writeTables && settings_.engine == ModelEngine::Store) {
          tableFolder.emplace();
          asTables = row;
          asTables.model.clear();
          asTables.occurrences.clear();
          asTables.presences = tableFolder->Folder() / "presences.csv";
          asTables.areas = tableFolder->Folder() / "areas.csv";
          settings_.writeTables(*tables, asTables.presences, asTables.areas);
          input = &asTables;
          tables.reset();
        }
      } catch (const std::exception& failure) {
        mapFailure = failure.what();
      }
    }
    for (std::size_t t = 0; t < thresholds_.size(); ++t) {
      const std::string& threshold = thresholds_[t];
      std::string status;
      analysis::RunRecord record;
      std::int32_t counted = 0;
      try {
        if (settings_.stop) {
          if (const auto reason = settings_.stop()) throw Error(std::string(kNotRun) + *reason);
        }
        if (!mapFailure.empty()) throw Error(mapFailure);
        Scratch scratch;
        ModelRunRequest request;
        request.row = input;
        request.tables = tables ? &*tables : nullptr;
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
          // The line shows the model started last.
          if (started_.load() == slot + 1) {
            currentPass_.store(static_cast<std::int64_t>(t) * passesPerRun_ + passes);
          }
        });
        status = outcome.status;
        record = std::move(outcome.record);
        if (outcome.done) {
          const bool several = thresholds_.size() > 1;
          const fs::path picture = scratch.Folder() / "picture.svg";
          if (settings_.pictures) {
            const std::lock_guard drawing(drawingMutex_);
            settings_.pictures(record, request.coordinates, picture);
          }
          std::vector<std::pair<fs::path, fs::path>> files = {
              {request.results, ModelFile(settings_.outDir, row.name, threshold, several, kResultsEnding)}};
          if (request.coordinates) {
            files.emplace_back(*request.coordinates,
                               ModelFile(settings_.outDir, row.name, threshold, several, kCoordinatesEnding));
          }
          if (settings_.pictures) {
            files.emplace_back(picture, ModelFile(settings_.outDir, row.name, threshold, several, kPictureEnding));
          }
          Publish(files);
          status = kDoneStatus;
        }
      } catch (const std::exception& failure) {
        status = failure.what();
      }
      // Passes a failed run never reached are counted as done, for the time left.
      passesDone_.fetch_add(passesPerRun_ - counted);
      try {
        result.lines.push_back(SummaryFields(row.name, threshold, seed, status, record));
      } catch (const std::exception& failure) {
        result.lines.push_back(SummaryFields(row.name, threshold, seed, failure.what(), {}));
      }
    }
  }

  // REQUIRES: mutex_ held. Lines go out in manifest order as soon as every
  // model before them is finished, so a run cut short leaves a whole prefix.
  void WriteReadyLines() {
    while (written_ < rows_.size() && results_[written_].ready) {
      if (summaryFailure_.empty()) {
        try {
          std::string text;
          for (const auto& line : results_[written_].lines) text += CsvLine(line);
          summary_.Write(text);
        } catch (const std::exception& failure) {
          summaryFailure_ = failure.what();
        }
      }
      ++written_;
    }
  }

  void DrawProgress(std::ostream& progress) {
    const std::size_t k = std::max<std::size_t>(1, std::min(started_.load(), rows_.size()));
    const std::int64_t perModel = passesPerRun_ * static_cast<std::int64_t>(thresholds_.size());
    const std::int64_t total = perModel * static_cast<std::int64_t>(rows_.size());
    const std::int64_t done = passesDone_.load();
    std::string line = "model " + std::to_string(k) + " of " + std::to_string(rows_.size()) + ", pass " +
                       std::to_string(std::min(currentPass_.load(), perModel)) + " of " + std::to_string(perModel);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    if (done > 0 && elapsed >= 1 && total > done) {
      line += ", about " + Duration(elapsed * static_cast<double>(total - done) / static_cast<double>(done)) + " left";
    }
    progress << kEraseLine << line << std::flush;
    progressShown_ = true;
  }

  const ManyModelsSettings& settings_;
  const std::vector<const ManifestRow*> rows_;
  const std::vector<std::string> thresholds_;
  const std::uint64_t runSeed_;
  ExclusiveFile& summary_;
  int threadsPerModel_ = 1;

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

// Every file the run would write, refused at once when any is already there.
void RequireNewFiles(const ManyModelsSettings& settings, const std::vector<const ManifestRow*>& rows,
                     const std::vector<std::string>& thresholds, const fs::path& summary) {
  std::vector<fs::path> paths{summary};
  for (const ManifestRow* row : rows) {
    for (const std::string& threshold : thresholds) {
      const bool several = thresholds.size() > 1;
      paths.push_back(ModelFile(settings.outDir, row->name, threshold, several, kResultsEnding));
      if (settings.coordinates) {
        paths.push_back(ModelFile(settings.outDir, row->name, threshold, several, kCoordinatesEnding));
      }
      if (settings.pictures) paths.push_back(ModelFile(settings.outDir, row->name, threshold, several, kPictureEnding));
    }
  }
  std::string faults;
  std::size_t count = 0;
  std::set<fs::path> seen;
  for (const fs::path& path : paths) {
    std::error_code ec;
    const bool there = fs::exists(fs::symlink_status(path, ec));
    const bool twice = !seen.insert(fs::weakly_canonical(path, ec)).second;
    if (!there && !twice) continue;
    if (++count <= kMaxFaultsShown) {
      faults += (faults.empty() ? "" : "\n") + path.string() +
                (there ? " already exists: a run never writes over a file; move it or choose another folder"
                       : " would be written twice: choose another summary file");
    }
  }
  if (count > kMaxFaultsShown) faults += "\n... and " + std::to_string(count - kMaxFaultsShown) + " more";
  if (count > 0) throw Error(faults);
}

}  // namespace

fs::path ModelFile(const fs::path& outDir, const std::string& name, const std::string& threshold,
                   bool severalThresholds, const char* ending) {
  std::string file = name;
  if (severalThresholds) file += ".t" + threshold;
  return outDir / (file + ending);
}

int RunManyModels(const ManyModelsSettings& settings, std::ostream& out, std::ostream& err, std::ostream* progress) {
  std::vector<const ManifestRow*> rows;
  std::vector<std::string> thresholds;
  Manifest manifest;
  fs::path summaryPath;
  std::optional<ExclusiveFile> summary;
  int workers = 1;
  int threadsPerModel = 1;
  try {
    if (settings.shard.count < 1 || settings.shard.index < 0 || settings.shard.index >= settings.shard.count) {
      throw Error("The shard " + std::to_string(settings.shard.index) + "/" + std::to_string(settings.shard.count) +
                  " does not exist: give i/n with 0 <= i < n");
    }
    manifest = ReadManifest(settings.manifest, {settings.occurrences, true});
    thresholds = ThresholdTexts(settings.thresholds);
    for (const ManifestRow& row : manifest.rows) {
      if (static_cast<int>(row.index % static_cast<std::size_t>(settings.shard.count)) == settings.shard.index) {
        rows.push_back(&row);
      }
    }
    const std::string summaryName = settings.shard.count == 1
                                        ? std::string("summary.csv")
                                        : "summary-" + std::to_string(settings.shard.index) + "-of-" +
                                              std::to_string(settings.shard.count) + ".csv";
    summaryPath = settings.summary.value_or(settings.outDir / summaryName);
    // Every output is tested before the folder is made: a refused run makes nothing.
    RequireNewFiles(settings, rows, thresholds, summaryPath);
    if (settings.summary) RequireNewOutputs({settings.summary->string()});
    RequireFolder(settings.outDir);

    const int cores = UsableCores();
    if (settings.jobs && *settings.jobs < 1) throw Error("--jobs needs at least 1 job");
    workers = std::max(1, static_cast<int>(std::min<std::size_t>(settings.jobs.value_or(cores), rows.size())));
    // The jobs share the cores: no more threads in all than there are cores.
    // The store engine runs a model on one thread.
    threadsPerModel =
        settings.engine == ModelEngine::Store ? 1 : settings.threads.value_or(std::max(1, cores / workers));
    // Set up for threads even for one job, so that --jobs never changes how
    // the engine is set up.
    PrepareParallelRuns(settings.engine);

    summary.emplace(summaryPath);
    summary->Write(std::string(kSummaryHeader) + "\n");
  } catch (const std::exception& refusal) {
    err << "tallyfold-run: " << refusal.what() << "\n";
    return 1;
  }

  const std::uint64_t runSeed = settings.seed.value_or(EntropySeed());
  Runner runner(settings, rows, thresholds, runSeed, *summary);
  runner.Run(workers, threadsPerModel, progress);

  std::size_t done = 0;
  std::size_t failed = 0;
  std::size_t notRun = 0;
  std::string notRunReason;
  for (const ModelResult& result : runner.Results()) {
    for (const auto& line : result.lines) {
      if (line[kStatusField] == kDoneStatus) {
        ++done;
        continue;
      }
      ++failed;
      // After a stop, the runs never begun are counted rather than listed.
      if (line[kStatusField].starts_with(kNotRun)) {
        if (notRun++ == 0) notRunReason = line[kStatusField].substr(std::string_view(kNotRun).size());
        continue;
      }
      err << "tallyfold-run: model " << line[kNameField] << " at threshold " << line[kThresholdField]
          << " failed: " << line[kStatusField] << "\n";
    }
  }
  if (notRun > 0) err << "tallyfold-run: " << notRunReason << ": " << notRun << " runs were not begun\n";
  bool summaryWritten = runner.SummaryFailure().empty();
  if (summaryWritten) {
    try {
      summary->Close();
    } catch (const std::exception& failure) {
      err << "tallyfold-run: " << failure.what() << "\n";
      summaryWritten = false;
    }
  } else {
    err << "tallyfold-run: " << runner.SummaryFailure() << "\n";
  }
  out << "Models: " << rows.size() << ", thresholds: " << thresholds.size() << ", runs done: " << done
      << ", failed: " << failed << "\n";
  if (summaryWritten) out << "Summary: " << summaryPath.string() << "\n";
  return failed == 0 && summaryWritten ? 0 : 1;
}

}  // namespace tallyfold::models
