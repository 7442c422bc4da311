#pragma once

// The running of the planned models on the machine's cores: a pool of
// workers taking the models in manifest order, the summary lines written in
// that order as soon as they are whole, and the progress line.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "models/ExclusiveFile.h"
#include "models/ManyModelsParts.h"
#include "models/ModelInput.h"
#include "models/RunPlan.h"

namespace tallyfold::models::many {

class Runner {
 public:
  // The models `plan` keeps whole are ready at once; their lines go into
  // `summary` before anything runs.
  Runner(const RunShared& shared, const Plan& plan, ExclusiveFile& summary);

  // Runs the others on `workers` threads, each model on `threadsPerModel`,
  // and returns once every line is written. `progress`: where the progress
  // line is drawn, if anywhere.
  void Run(int workers, int threadsPerModel, std::ostream* progress);

  // With a selection table: the figures of the models a resumed run kept
  // whole, their inputs read again, one model after another.
  void FillKeptFigures();

  const std::vector<ModelResult>& Results() const { return results_; }
  const std::string& SummaryFailure() const { return summaryFailure_; }

 private:
  using Clock = std::chrono::steady_clock;

  void Work();
  void RunOneModel(std::size_t slot, std::size_t position, ModelResult& result);
  Line LineOf(std::size_t slot, const std::string& threshold, std::uint64_t seed, const std::string& status,
              const analysis::RunRecord& record) const;
  Line RunAtThreshold(std::size_t slot, std::size_t position, std::size_t t, std::uint64_t seed, ModelInput& input,
                      std::int32_t& counted);
  void WriteReadyLines();
  void DrawProgress(std::ostream& progress);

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

}  // namespace tallyfold::models::many
