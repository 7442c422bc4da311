#include "analysis/MemoryEngine.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <limits>
#include <mutex>
#include <numeric>
#include <thread>

#include "analysis/MainWindowState.h"
#include "analysis/PassArithmetic.h"
#include "analysis/RandomGenerator.h"
#include "analysis/RunContext.h"
#include "common/Error.h"
#include "common/NumberForms.h"
#include "common/RunHost.h"
#include "import/ClassRanks.h"
#include "import/InputReader.h"
#include "import/RenumberClasses.h"

namespace tallyfold::analysis {

namespace {

using importer::AreaRow;
using importer::PresenceRow;

// One pass: what the producer hands to a worker, and what comes back.
struct PassJob {
  std::int32_t iteration = 0;
  bool allPoints = false;           // pass 0: every point once
  std::vector<std::int32_t> draws;  // point indices from 0, in draw order
  double threshold = 0;
  bool keepWalk = false;  // the walk's points are wanted
  PartialAreaResult result;
  std::vector<Point> curve;  // pass 0's whole curve
  std::exception_ptr failure;
};

// A worker's own buffers: points per curve row, then at or above it; the
// threshold as the store's statements would compare it, kept while the
// threshold stays.
struct Scratch {
  std::vector<std::int32_t> counts;
  bool haveThreshold = false;
  double threshold = 0;
  double reaches = 0;
};

// Rows between two questions whether the host wants the run to stop, as in
// the store import.
constexpr std::int32_t kRowsBetweenStopChecks = 1 << 14;

// A whole input file, with the store import's reader and stop checks.
template <typename Row>
std::vector<Row> ReadRows(RunHost& host, const std::string& path) {
  importer::InputReader reader(path);
  reader.ReadHeader();
  std::vector<Row> rows;
  for (Row row{}; reader.Next(row);) {
    if (reader.Rows() % kRowsBetweenStopChecks == 0) {
      if (const auto reason = host.StopRequested()) throw StopRequest(*reason);
    }
    rows.push_back(row);
  }
  return rows;
}

std::int32_t CountOf(std::size_t size, const char* what) {
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw Error(std::string("The ") + what + " are more than a 32-bit whole number can count");
  }
  return static_cast<std::int32_t>(size);
}

// The statements of the store engine, over arrays: the sensitivity of every
// curve row, the first row reaching the threshold, its neighbour, the crossing
// and the walk. The rows are visited in the store's order (descending class),
// each value formed by the same operations.
void ComputePass(const MemoryEngine::Curve& curve, std::int32_t presenceCount, std::int32_t sampleSize,
                 const std::vector<double>& quotients, PassJob& job, Scratch& scratch) {
  const std::size_t rows = curve.x.size();
  // Points per curve row (rows + 1: the last is "no row"), all 0 between
  // passes: only the rows a pass touched are cleared after it, so a pass
  // reads the array once and writes it only where its points are.
  std::vector<std::int32_t>& counts = scratch.counts;
  struct Clear {
    std::vector<std::int32_t>& counts;
    const MemoryEngine::Curve& curve;
    const PassJob& job;
    ~Clear() {
      if (job.allPoints) {
        for (const std::int32_t row : curve.pointRow) counts[row] = 0;
      } else {
        for (const std::int32_t point : job.draws) counts[curve.pointRow[point]] = 0;
      }
    }
  } clear{counts, curve, job};
  std::size_t sampled = 0;
  if (job.allPoints) {
    for (const std::int32_t row : curve.pointRow) ++counts[row];
    sampled = curve.pointRow.size();
  } else {
    for (const std::int32_t point : job.draws) ++counts[curve.pointRow[point]];
    sampled = job.draws.size();
  }
  // A point counts at its first row and at every row below it: the points at
  // or above row i are the sum of counts[0..i], kept as the rows are walked.
  // The shares add up to the divisor exactly, so the store engine's "stop"
  // bound is never passed here. A divisor of 0 comes only with an empty
  // sample, which divides nothing.
  const double divisor = ShareDivisor(job.iteration, presenceCount, sampleSize);
  // A bootstrap pass's quotients come from the run's table of them; pass 0's
  // are formed once per run of equal counts.
  const double* table = job.iteration != 0 && !quotients.empty() ? quotients.data() : nullptr;
  std::int64_t lastCount = 0;
  double lastY = Sensitivity(0, divisor);
  const auto y = [&](std::int64_t atOrAbove) {
    if (table != nullptr) return table[atOrAbove];
    if (atOrAbove != lastCount) {
      lastCount = atOrAbove;
      lastY = Sensitivity(atOrAbove, divisor);
    }
    return lastY;
  };
  const auto atOrAboveRow = [&](std::size_t row) {
    std::int64_t sum = 0;
    for (std::size_t i = 0; i <= row; ++i) sum += counts[i];
    return sum;
  };

  PartialAreaResult& result = job.result;
  const double t = job.threshold;
  result.threshold = t;
  result.crossingX = 0;
  result.modelArea = 0;
  result.randomArea = 0;
  result.walkPoints.clear();
  // The store compares with the numbers its statements' texts stand for.
  if (!scratch.haveThreshold || !(scratch.threshold == t)) {
    scratch.threshold = t;
    scratch.reaches = ReadBack(t);
    scratch.haveThreshold = true;
  }
  const double reaches = scratch.reaches;

  std::size_t first = 0;
  std::int64_t atOrAbove = 0;
  std::int64_t aboveFirst = 0;  // at the row before the first
  double y1 = 0;
  if (table != nullptr) {
    // The quotients rise with the count and the counts down the curve, so the
    // first row reaching the threshold is the first with enough points.
    const auto enough = static_cast<std::int64_t>(std::lower_bound(table, table + quotients.size(), reaches) - table);
    for (; first < rows; ++first) {
      aboveFirst = atOrAbove;
      atOrAbove += counts[first];
      if (atOrAbove >= enough) break;
    }
    if (first < rows) y1 = y(atOrAbove);
  } else {
    for (; first < rows; ++first) {
      aboveFirst = atOrAbove;
      atOrAbove += counts[first];
      y1 = y(atOrAbove);
      if (y1 >= reaches) break;
    }
  }
  if (first == rows) throw Error(NoPointReachesMessage(job.iteration, t, sampled == 0, presenceCount));
  const double x1 = curve.x[first];
  result.firstPoint = {x1, y1};

  if (t != 0) {
    // Rows of one class stand together, so the row before the first of P1's
    // class is the next class up, if that class is c1 + 1.
    const std::int64_t c1 = curve.classIds[first];
    Point p2{0, 0};
    if (first > 0 && curve.classIds[first - 1] == c1 + 1) p2 = {curve.x[first - 1], y(aboveFirst)};
    bool crossing = true;
    if (p2.first == x1) {
      // The smallest x left of x1, the highest class among equals.
      const double left = ReadBack(x1);
      std::size_t best = rows;
      for (std::size_t i = 0; i < rows; ++i) {
        if (curve.x[i] < left && (best == rows || curve.x[i] < curve.x[best])) best = i;
      }
      if (best == rows) {
        crossing = false;
        result.crossingX = x1;
      } else {
        p2 = {curve.x[best], y(atOrAboveRow(best))};
      }
    }
    if (crossing) CrossToFirstPoint(result, p2, t, job.iteration);
  }

  double xp = x1;
  double yp = y1;
  for (std::size_t i = first + 1; i < rows; ++i) {
    atOrAbove += counts[i];
    const double yn = y(atOrAbove);
    if (!(yn >= reaches)) continue;
    const double xn = curve.x[i];
    AddSegment(result, xp, yp, xn, yn);
    if (job.keepWalk) result.walkPoints.emplace_back(xn, yn);
    xp = xn;
    yp = yn;
  }

  if (job.iteration == 0) {
    job.curve.resize(rows);
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < rows; ++i) {
      sum += counts[i];
      job.curve[rows - 1 - i] = {curve.x[i], y(sum)};
    }
  }
}

// Takes the pass's draws from the run's generator: the same stream, in the
// same order, as the store engine's draws.
void DrawPass(RunContext& context, std::int32_t presenceCount, PassJob& job) {
  context.random.Reseed();
  job.allPoints = context.isFirstPass;
  context.isFirstPass = false;
  job.draws.clear();
  if (job.allPoints || context.sampleSize <= 0) return;
  job.draws.resize(static_cast<std::size_t>(context.sampleSize));
  // A local copy keeps the generator's state in registers while it draws.
  RandomGenerator random = context.random;
  for (std::int32_t& point : job.draws) point = DrawnPoint(random.Next(), presenceCount) - 1;
  context.random = random;
}

void Hand(PassLoop& loop, const PassJob& job) {
  const double ratio = loop.Write(job.result);
  loop.Record(ratio, job.result, job.iteration == 0 ? &job.curve : nullptr, job.allPoints ? nullptr : &job.draws);
  loop.EndPass();
}

// Workers that compute the jobs of a ring of slots, in the order they are
// queued. The ring holds two jobs per worker: the producer waits for the
// oldest to be written before it draws into its slot again.
class PassWorkers {
 public:
  PassWorkers(const MemoryEngine::Curve& curve, std::int32_t presenceCount, std::int32_t sampleSize,
              const std::vector<double>& quotients, unsigned threads, std::vector<PassJob>& slots)
      : slots_(slots), queue_(slots.size()), done_(slots.size(), false) {
    workers_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
      workers_.emplace_back([this, &curve, presenceCount, sampleSize, &quotients] {
        Scratch scratch;
        scratch.counts.assign(curve.x.size() + 1, 0);
        for (;;) {
          std::size_t slot = 0;
          {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [this] { return stop_ || queued_ > 0; });
            if (stop_) return;
            slot = queue_[head_];
            head_ = (head_ + 1) % queue_.size();
            --queued_;
          }
          PassJob& job = slots_[slot];
          try {
            ComputePass(curve, presenceCount, sampleSize, quotients, job, scratch);
          } catch (...) {
            job.failure = std::current_exception();
          }
          {
            std::lock_guard lock(mutex_);
            done_[slot] = true;
          }
          finished_.notify_all();
        }
      });
    }
  }

  PassWorkers(const PassWorkers&) = delete;
  PassWorkers& operator=(const PassWorkers&) = delete;

  ~PassWorkers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  void Queue(std::size_t slot) {
    {
      std::lock_guard lock(mutex_);
      slots_[slot].failure = nullptr;
      done_[slot] = false;
      queue_[(head_ + queued_) % queue_.size()] = slot;
      ++queued_;
    }
    work_.notify_one();
  }

  void Await(std::size_t slot) {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return static_cast<bool>(done_[slot]); });
  }

 private:
  std::vector<PassJob>& slots_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable finished_;
  std::vector<std::size_t> queue_;
  std::size_t head_ = 0;
  std::size_t queued_ = 0;
  std::vector<char> done_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace

MemoryEngine::MemoryEngine(unsigned threads) : threads_(threads) {}

MemoryEngine::MemoryEngine(const importer::InputTables& tables, unsigned threads)
    : threads_(threads), given_(&tables) {}

void MemoryEngine::LoadPresences(MainWindowState& state, RunHost& host, const std::string& path) {
  try {
    if (given_ != nullptr) {
      state.presenceCount = CountOf(given_->presences.size(), "presence points");
      return;
    }
    if (!importer::InputFileExists(path)) {
      state.fileMissing = true;
      return;
    }
    presences_ = ReadRows<PresenceRow>(host, path);
    state.presenceCount = static_cast<std::int32_t>(presences_.size());
  } catch (const StopRequest&) {
    throw;  // the run's to report, not the import's
  } catch (const Error& error) {
    state.runFailed = true;
    host.ShowMessage(error.what());
  }
}

void MemoryEngine::LoadAreas(MainWindowState& state, RunHost& host, const std::string& path) {
  try {
    if (given_ != nullptr) {
      CountOf(given_->areas.size(), "class lines");
      // What the reader refuses in a file, refused in a table too.
      for (std::size_t i = 0; i < given_->areas.size(); ++i) {
        const double pixels = given_->areas[i].noOfPixel;
        if (!std::isfinite(pixels) || pixels < 0) {
          throw Error("Row " + NumberText(static_cast<std::int64_t>(i) + 1) + " of the area table",
                      std::isfinite(pixels) ? "the pixel count " + NumberText(pixels) + " is negative"
                                            : std::string("the pixel count is not a finite number"));
        }
      }
      return;
    }
    if (!importer::InputFileExists(path)) {
      state.fileMissing = true;
      return;
    }
    areas_ = ReadRows<AreaRow>(host, path);
  } catch (const StopRequest&) {
    throw;
  } catch (const Error& error) {
    state.runFailed = true;
    host.ShowMessage(error.what());
  }
}

void MemoryEngine::RenumberClasses(MainWindowState& state, RunHost& host) {
  const std::vector<PresenceRow>& presences = given_ != nullptr ? given_->presences : presences_;
  const std::vector<AreaRow>& areas = given_ != nullptr ? given_->areas : areas_;
  try {
    ranks_ = importer::RankClasses(presences, areas);
  } catch (const Error& error) {
    state.runFailed = true;
    host.ShowMessage(std::string(importer::kRenumberFailed) + ": " + error.what());
  }
}

void MemoryEngine::BeginRun(MainWindowState&, RunContext&) {}

std::int32_t MemoryEngine::BuildAreaAxis(MainWindowState&, RunContext& context) {
  const std::vector<AreaRow>& areas = given_ != nullptr ? given_->areas : areas_;
  RequireClassRows(!areas.empty());

  // Descending class, rows of one class in file order: the store's order.
  const std::vector<std::uint32_t>& order = ranks_.descending;
  std::vector<std::int32_t> classIds(order.size());
  std::vector<double> pixels(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    classIds[i] = ranks_.areas[order[i]];
    pixels[i] = areas[order[i]].noOfPixel;
  }
  std::vector<double> atOrAbove(order.size());
  const double totalPixels = PixelsAtOrAbove(classIds, pixels, atOrAbove);
  RequireMapTotal(totalPixels);
  context.firstClassId = classIds.back();
  context.lastClassId = classIds.front();

  const std::size_t rows = classIds.size() + 1;
  curve_.classIds.resize(rows);
  curve_.x.resize(rows);
  curve_.classIds[0] = static_cast<std::int64_t>(context.lastClassId) + 1;
  curve_.x[0] = 0;
  std::int32_t distinct = 0;
  for (std::size_t i = 0; i < classIds.size(); ++i) {
    curve_.classIds[i + 1] = classIds[i];
    curve_.x[i + 1] = atOrAbove[i] / totalPixels;
    if (i == 0 || classIds[i] != classIds[i - 1]) ++distinct;
  }
  curve_.pointRow.resize(ranks_.presences.size());
  for (std::size_t p = 0; p < ranks_.presences.size(); ++p) {
    const std::int64_t rank = ranks_.presences[p];
    const auto at = std::partition_point(curve_.classIds.begin() + 1, curve_.classIds.end(),
                                         [rank](std::int64_t classId) { return classId > rank; });
    curve_.pointRow[p] = static_cast<std::int32_t>(at - curve_.classIds.begin());
  }
  return distinct;
}

void MemoryEngine::RunPasses(MainWindowState& state, RunContext& context, RunHost&, PassLoop& loop) {
  const std::int32_t presenceCount = state.presenceCount;
  const std::int32_t sampleSize = context.sampleSize;
  unsigned threads = threads_;
  if (threads == 0) {
    // Every core, but no more threads than the passes are worth: a pass of
    // fewer rows and draws than this costs less than handing it over.
    constexpr std::size_t kWorkPerThread = 16384;
    const std::size_t work = curve_.x.size() + static_cast<std::size_t>(std::max(sampleSize, 0));
    threads = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(1, work / kWorkPerThread)));
  }
  // Every bootstrap pass divides counts of 0 to sampleSize by sampleSize:
  // the quotients are formed once, by the same division.
  std::vector<double> quotients;
  constexpr std::int32_t kLargestTable = 1 << 20;  // 8 MiB; larger samples divide
  if (sampleSize > 0 && sampleSize <= kLargestTable) {
    quotients.resize(static_cast<std::size_t>(sampleSize) + 1);
    const double divisor = ShareDivisor(1, presenceCount, sampleSize);
    for (std::int32_t c = 0; c <= sampleSize; ++c) quotients[static_cast<std::size_t>(c)] = Sensitivity(c, divisor);
  }

  if (threads == 1) {
    PassJob job;
    Scratch scratch;
    scratch.counts.assign(curve_.x.size() + 1, 0);
    while (loop.Continue()) {
      loop.BeginPass();
      job.iteration = state.currentIteration;
      DrawPass(context, presenceCount, job);
      job.threshold = loop.Threshold();
      job.keepWalk = job.iteration == 0 || loop.SaveChecked();
      ComputePass(curve_, presenceCount, sampleSize, quotients, job, scratch);
      Hand(loop, job);
    }
    return;
  }

  // The bound, the threshold and the save flag are read as each pass is
  // drawn; before a pass is written BeginPass reads the bound again, so a pass
  // drawn ahead of a smaller bound is dropped. The walk is kept whenever the
  // coordinates file is open, as the flag may be checked again by then.
  std::vector<PassJob> slots(2 * static_cast<std::size_t>(threads));
  PassWorkers workers(curve_, presenceCount, sampleSize, quotients, threads, slots);
  std::int64_t drawn = state.currentIteration;
  std::int64_t written = drawn;
  for (;;) {
    while (drawn - written < static_cast<std::int64_t>(slots.size()) &&
           drawn <= std::numeric_limits<std::int32_t>::max() && !(loop.Bound() < static_cast<double>(drawn))) {
      const auto slot = static_cast<std::size_t>(drawn % static_cast<std::int64_t>(slots.size()));
      PassJob& job = slots[slot];
      job.iteration = static_cast<std::int32_t>(drawn);
      DrawPass(context, presenceCount, job);
      job.threshold = loop.Threshold();
      job.keepWalk = job.iteration == 0 || context.coordinatesFile.IsOpen();
      workers.Queue(slot);
      ++drawn;
    }
    if (written == drawn) break;
    const auto slot = static_cast<std::size_t>(written % static_cast<std::int64_t>(slots.size()));
    workers.Await(slot);
    loop.BeginPass();
    const PassJob& job = slots[slot];
    if (job.failure) std::rethrow_exception(job.failure);
    Hand(loop, job);
    ++written;
  }
}

void MemoryEngine::EndRun(MainWindowState&, RunContext&, RunHost&) {}

}  // namespace tallyfold::analysis
