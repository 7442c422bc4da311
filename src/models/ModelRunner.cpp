/*
 * Runs the models of a plan on worker threads and writes their summary lines in manifest order.
 * The constructor sorts models into those whose lines are all kept and those to run; Run starts
 * the workers, and each takes the next model in Work until none is left. Finished results are
 * stored under `mutex_`, and WriteReadyLines writes what has become ready, while Run's own thread
 * draws the progress from counters. FillKeptFigures adds the selection figures of the models that
 * were not run.
 */
#include "models/ModelRunner.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>
#include <utility>

#include "analysis/Omission.h"
#include "analysis/RunSafeguards.h"
#include "common/Error.h"
#include "common/NumberForms.h"
#include "common/ScratchFolder.h"
#include "import/ValueClasses.h"
#include "models/ModelRun.h"
#include "models/ModelSeed.h"
#include "models/PublishRun.h"
#include "models/SummaryTable.h"

namespace tallyfold::models::many {

namespace {

// Back to the start of the line, then the terminal's code to clear from there to its end.
constexpr const char* kEraseLine = "\r\x1b[K";

std::int64_t PassesPerRun(double bound) {
  // Written as a negation so that NaN gives 0 as well. A bound of 1000 gives 1001 passes, as pass
  // 0 comes on top; the cap keeps the result within the 32-bit pass counter.
  if (!(bound >= 0)) return 0;
  return static_cast<std::int64_t>(std::min(std::floor(bound), 2147483646.0)) + 1;
}

// Rounds to whole seconds before choosing the form: 59.6 gives "1 min 0 s", 3725 gives "1 h 2
// min".
std::string Duration(double seconds) {
  const auto whole = static_cast<long long>(std::llround(seconds));
  if (whole < 60) return std::to_string(whole) + " s";
  if (whole < 3600) return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
  return std::to_string(whole / 3600) + " h " + std::to_string(whole / 60 % 60) + " min";
}

}  // namespace

Runner::Runner(const RunShared& shared, const Plan& plan, ExclusiveFile& summary)
    : shared_(shared),
      settings_(shared.settings),
      rows_(shared.rows),
      thresholds_(shared.thresholds),
      summary_(summary),
      results_(rows_.size()),
      passesPerRun_(PassesPerRun(shared.bound)) {
  for (std::size_t slot = 0; slot < rows_.size(); ++slot) {
    const auto& kept = plan.kept[slot];
    // One missing threshold is enough to put the model in `toRun_`; RunOneModel then reuses the
    // lines it does have.
    if (std::all_of(kept.begin(), kept.end(), [](const auto& line) { return line.has_value(); })) {
      for (const auto& line : kept) results_[slot].lines.push_back(*line);
      results_[slot].ready = true;
    } else {
      toRun_.push_back(slot);
    }
    kept_.push_back(kept);
  }
  // Kept models at the head of the manifest are written now, up to the first one still to run.
  std::lock_guard lock(mutex_);
  WriteReadyLines();
}

void Runner::Run(int workers, int threadsPerModel, std::ostream* progress) {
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
      // Returns once the queue is empty, as the only worker there is.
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
        // Workers need the mutex to hand in results, so it is not held during a slow terminal
        // write.
        lock.unlock();
        DrawProgress(*progress);
        drawn = Clock::now();
        lock.lock();
      }
      // A notification sent while the line was being drawn is lost; the time limit makes the loop
      // look at `written_` again all the same.
      changed_.wait_for(lock, std::chrono::milliseconds(200));
    }
  }
  for (std::thread& worker : pool) worker.join();
  if (progress != nullptr && progressShown_) *progress << kEraseLine << std::flush;
}

void Runner::FillKeptFigures() {
  if (!settings_.selection) return;
  for (std::size_t slot = 0; slot < rows_.size(); ++slot) {
    // Models that were run got their figures in RunOneModel. The others have their inputs read
    // here, for the figures alone.
    if (std::find(toRun_.begin(), toRun_.end(), slot) != toRun_.end()) continue;
    const ManifestRow& row = *rows_[slot];
    ModelInput input;
    ReadModelInput(shared_, row, input);
    results_[slot].figures = SelectionFigures(shared_, row, input, results_[slot].lines.front().fields);
    if (!input.failure.empty()) results_[slot].figures.aicc.reason = input.failure;
  }
}

void Runner::Work() {
  while (true) {
    // The atomic step gives each worker a different position, so no model is run twice.
    const std::size_t next = next_.fetch_add(1);
    if (next >= toRun_.size()) return;
    const std::size_t slot = toRun_[next];
    started_.store(next + 1);
    currentPass_.store(0);
    // Built outside the lock, since a model can take long, and moved in whole.
    ModelResult result;
    RunOneModel(slot, next, result);
    std::lock_guard lock(mutex_);
    results_[slot] = std::move(result);
    // Set after the move, which replaces the whole entry, flag included.
    results_[slot].ready = true;
    WriteReadyLines();
    changed_.notify_all();
  }
}

// `position`: the model's place among those run.
void Runner::RunOneModel(std::size_t slot, std::size_t position, ModelResult& result) {
  const ManifestRow& row = *rows_[slot];
  // Depends on the run's seed and the model's name, not on its slot, the threshold or the worker,
  // so the order of running does not change it.
  const std::uint64_t seed = ModelSeed(shared_.runSeed, row.name);
  ModelInput input;
  ReadModelInput(shared_, row, input);
  for (std::size_t t = 0; t < thresholds_.size(); ++t) {
    if (kept_[slot][t]) {
      result.lines.push_back(*kept_[slot][t]);
      continue;
    }
    std::optional<Line> line;
    // Filled through a reference so that it survives an exception: if a run of 1001 passes fails
    // after 300, the other 701 are added below.
    std::int32_t counted = 0;
    try {
      line = RunAtThreshold(slot, position, t, seed, input, counted);
    } catch (const std::exception& failure) {
      // A failure takes up only this threshold's line, with the reason as its status; the loop
      // goes on with the next one.
      line = LineOf(slot, thresholds_[t], seed, analysis::FailureText(failure), {});
    }
    // Passes a failed run never reached are counted as done, for the time left.
    passesDone_.fetch_add(passesPerRun_ - counted);
    result.lines.push_back(std::move(*line));
  }
  if (settings_.modelProgress) {
    const std::int64_t total = passesPerRun_ * static_cast<std::int64_t>(thresholds_.size());
    // The status pointer marks the model's end; the calls made during a run pass null there.
    settings_.modelProgress(row.name, total, total, &result.lines.front().fields[kStatusField]);
  }
  if (settings_.selection) result.figures = SelectionFigures(shared_, row, input, result.lines.front().fields);
}

Line Runner::LineOf(std::size_t slot, const std::string& threshold, std::uint64_t seed, const std::string& status,
                    const analysis::RunRecord& record) const {
  return MakeLine(SummaryFields(rows_[slot]->name, threshold, seed, status, record, shared_.summarySettings,
                                shared_.mapOptions[slot]));
}

// One run of the model, its files published; throws why it failed.
Line Runner::RunAtThreshold(std::size_t slot, std::size_t position, std::size_t t, std::uint64_t seed,
                            ModelInput& input, std::int32_t& counted) {
  const std::string& threshold = thresholds_[t];
  if (settings_.stop) {
    // Thrown before the working folder is made; RunOneModel turns it into the line's status.
    if (const auto reason = settings_.stop()) throw Error(std::string(kNotRun) + *reason);
  }
  if (!input.failure.empty()) throw Error(input.failure);
  ScratchFolder scratch("model", "Cannot create a working folder", shared_.scratch);
  ModelRunRequest request;
  // Not the manifest row itself: ReadMap may have put the row of the written tables in its place.
  request.row = input.row;
  request.tables = input.tables ? &*input.tables : nullptr;
  request.percent = shared_.percent;
  request.bound = shared_.bound;
  request.thresholdValue = shared_.thresholdValues[t];
  request.threshold = threshold;
  request.seed = seed;
  request.results = scratch.Folder() / "results.csv";
  if (settings_.coordinates) request.coordinates = scratch.Folder() / "coordinates.csv";
  request.scratch = scratch.Folder();
  request.stop = settings_.stop;
  request.engine = settings_.engine;
  request.threads = threadsPerModel_;
  ModelRunOutcome outcome = models::RunModel(request, [&](std::int32_t passes) {
    // `passes` is a running total, so only the increase is added: after 10, a report of 11 adds 1.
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
  // Thrown before PublishRun, so a failed run publishes no files.
  if (!outcome.done) throw Error(outcome.status);
  if (input.calibration) {
    outcome.record.omission = analysis::OmissionAt(threshold, *input.calibration, EvaluationValues(input));
    if (const auto& id = outcome.record.omission->thresholdValue) {
      // The threshold is a class id; for a map it is turned back into the map's own value and
      // text.
      if (const auto value = importer::ValueOfClass(input.classes, *id)) {
        outcome.record.omission->thresholdMapValue = value;
        outcome.record.omission->thresholdMapText = importer::MapValueText(*value, input.float32);
      }
    }
  }
  // Made once the omission figures are in the record, as the line is built from it. If PublishRun
  // throws, this line is dropped and RunOneModel writes a failure line instead.
  Line done = LineOf(slot, threshold, seed, kDoneStatus, outcome.record);
  PublishRun(shared_, rows_[slot]->name, threshold, scratch.Folder(), request, outcome.record, done, drawingMutex_);
  return done;
}

// REQUIRES: mutex_ held. A model's lines go out in one write, in manifest
// order as soon as every model before them is finished, so a run cut short
// leaves a whole beginning of the table.
void Runner::WriteReadyLines() {
  // With models 0 and 2 finished and 1 still running, only 0 goes out; when 1 ends, the same call
  // writes 1 and 2.
  while (written_ < rows_.size() && results_[written_].ready) {
    if (summaryFailure_.empty()) {
      try {
        std::string text;
        for (const Line& line : results_[written_].lines) text += line.text;
        summary_.Write(text);
      } catch (const std::exception& failure) {
        // The first failure is kept and ends further writes, but `written_` still moves on,
        // because Run waits for it to reach the number of rows.
        summaryFailure_ = failure.what();
      }
    }
    ++written_;
  }
}

void Runner::DrawProgress(std::ostream& progress) {
  const std::size_t models = std::max<std::size_t>(1, toRun_.size());
  // Held between 1 and the number of models, so the line reads "model 1" before a worker has
  // started one.
  const std::size_t k = std::max<std::size_t>(1, std::min(started_.load(), models));
  const std::int64_t perModel = passesPerRun_ * static_cast<std::int64_t>(thresholds_.size());
  const std::int64_t total = perModel * static_cast<std::int64_t>(models);
  const std::int64_t done = passesDone_.load();
  std::string line = "model " + std::to_string(k) + " of " + std::to_string(models) + ", pass " +
                     std::to_string(std::min(currentPass_.load(), perModel)) + " of " + std::to_string(perModel);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  if (done > 0 && elapsed >= 1 && total > done) {
    // Assumes the remaining passes go at the pace so far: 300 of 1200 passes in 60 s leave 60 *
    // 900 / 300 = 180 s, shown as "3 min 0 s".
    line += ", about " + Duration(elapsed * static_cast<double>(total - done) / static_cast<double>(done)) + " left";
  }
  progress << kEraseLine << line << std::flush;
  progressShown_ = true;
}

}  // namespace tallyfold::models::many
