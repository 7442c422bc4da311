// The memory engine's pass loop: on one thread pass after pass, or on
// workers that each draw, compute and format whole passes while this thread
// only orders them and writes them in pass order.

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "analysis/MainWindowState.h"
#include "analysis/MemoryEngine.h"
#include "analysis/MemoryPass.h"
#include "analysis/RunContext.h"
#include "analysis/RunSafeguards.h"
#include "common/NumberForms.h"
#include "common/RunHost.h"

namespace tallyfold::analysis {

namespace {

// The part of a pass that must follow pass order: the generator is re-seeded
// once per pass, and the pass takes it as re-seeded, so its draws depend only
// on the seed and its number wherever they are taken.
void OrderPass(RunContext& context, std::int32_t iteration, bool keepWalk, PassJob& job) {
  job.iteration = iteration;
  job.ordered = context.random;
  context.random.Reseed();
  job.random = context.random;
  job.allPoints = context.isFirstPass;
  context.isFirstPass = false;
  job.keepWalk = iteration == 0 && keepWalk;
  // Built whenever the file is open: "Save Iteration coordinates ?" may be
  // checked again by the time the pass is written.
  job.formatBlock = context.coordinatesFile.IsOpen();
}

void Hand(PassLoop& loop, PassJob& job) {
  const double ratio = loop.Write(job.result, job.formatBlock ? &job.block : nullptr);
  loop.Record(ratio, job.result, job.iteration == 0 ? &job.curve : nullptr, job.allPoints ? nullptr : &job.draws);
  // A map's pass 0 holds tens of millions of points: not kept in the slot.
  if (job.iteration == 0) {
    std::vector<Point>().swap(job.curve);
    std::vector<Point>().swap(job.result.walkPoints);
  }
  loop.EndPass();
}

// Every core, but no more threads than the work is worth. A pass costs
// about a nanosecond per curve row and draw; handing one to a worker costs a
// few microseconds, and starting a worker some tens: a thread is added per
// kPassWork units of a pass and per kRunWork units of the run's passes
// together, so a short run of large passes stays on one thread, as does a
// long run of tiny ones.
unsigned ThreadsFor(unsigned asked, std::size_t rows, std::int32_t sampleSize, double passes) {
  if (asked != 0) return asked;
  constexpr double kPassWork = 4096;
  constexpr double kRunWork = 1 << 22;
  const double work = static_cast<double>(rows) + static_cast<double>(std::max(sampleSize, 0));
  // A bound beyond any count (or not a number) counts as many passes.
  const double count = passes >= 0 ? std::min(passes, 1e12) : 0;
  const double cores = std::max(1u, std::thread::hardware_concurrency());
  const double threads = std::min({cores, work / kPassWork, work * count / kRunWork, count / 4});
  return threads >= 2 ? static_cast<unsigned>(threads) : 1u;
}

// Each worker counts into an array of its own, 32 bits per curve row: all of
// them together may hold as much as the curve's own two arrays (and 64 MiB
// more), so that a map of tens of millions of classes is not held again per
// core. Fewer workers then share the passes; the files are the same.
unsigned WithinMemory(unsigned threads, std::size_t rows) {
  constexpr double kSpare = 64.0 * 1024 * 1024;
  const double perWorker = static_cast<double>(sizeof(std::int32_t)) * static_cast<double>(rows);
  const double curve = static_cast<double>(sizeof(std::int64_t) + sizeof(double)) * static_cast<double>(rows);
  const double workers = std::floor((curve + kSpare) / perWorker);
  return workers >= threads ? threads : std::max(1u, static_cast<unsigned>(workers));
}

// Passes in flight: up to eight per worker while they are small, so that a
// worker left waiting while this thread is off its core still finds passes
// ordered ahead; two per worker while that fits 64 MiB, so none waits while
// this thread writes; past that (coordinates blocks of hundreds of
// megabytes) one per worker and two being written.
std::size_t RingSize(const PassInputs& inputs, unsigned threads, bool formatBlocks) {
  constexpr std::size_t kRingBytes = std::size_t{64} << 20;
  constexpr std::size_t kBlockBytesARow = 32;
  const std::size_t draws = static_cast<std::size_t>(std::max(inputs.sampleSize, 0)) * sizeof(std::int32_t);
  const std::size_t block = formatBlocks ? inputs.curve.x.size() * kBlockBytesARow : 0;
  const std::size_t perSlot = std::max<std::size_t>(1, draws + block);
  const std::size_t perThread = kRingBytes / perSlot / threads;
  if (perThread < 2) return std::size_t{threads} + 2;
  return std::min<std::size_t>(perThread, 8) * threads;
}

// Workers that compute the jobs of a ring of slots, in the order they are
// queued. The producer waits for the oldest to be written before it orders
// a pass into its slot again.
class PassWorkers {
 public:
  // Returns once every worker has its scratch. A thread that cannot be
  // started or a scratch that cannot be had is thrown here, after every
  // worker started has been stopped and joined.
  PassWorkers(const PassInputs& inputs, unsigned threads, std::vector<PassJob>& slots)
      : slots_(slots), queue_(slots.size()), done_(slots.size(), false) {
    try {
      workers_.reserve(threads);
      for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this, &inputs] { Work(inputs); });
    } catch (...) {
      Stop();
      throw;
    }
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return ready_ == workers_.size() || setupFailure_; });
    if (setupFailure_) {
      const std::exception_ptr failure = setupFailure_;
      lock.unlock();
      Stop();
      std::rethrow_exception(failure);
    }
  }

  PassWorkers(const PassWorkers&) = delete;
  PassWorkers& operator=(const PassWorkers&) = delete;

  ~PassWorkers() { Stop(); }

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
    awaited_ = slot;
    finished_.wait(lock, [&] { return static_cast<bool>(done_[slot]); });
    awaited_ = kNoSlot;
  }

 private:
  void Stop() noexcept {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
  }

  void Work(const PassInputs& inputs) {
    std::optional<PassScratch> scratch;
    try {
      scratch.emplace(inputs.curve);
    } catch (...) {
      const std::lock_guard lock(mutex_);
      if (!setupFailure_) setupFailure_ = std::current_exception();
    }
    {
      const std::lock_guard lock(mutex_);
      ++ready_;
    }
    finished_.notify_all();
    if (!scratch) return;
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
        ComputePass(inputs, job, *scratch);
      } catch (...) {
        job.failure = std::current_exception();
      }
      bool awaited = false;
      {
        std::lock_guard lock(mutex_);
        done_[slot] = true;
        awaited = slot == awaited_;
      }
      // Only the pass being waited for wakes the writer: a wake for any
      // other would cost it a switch for nothing.
      if (awaited) finished_.notify_one();
    }
  }

  std::vector<PassJob>& slots_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable finished_;
  std::vector<std::size_t> queue_;
  std::size_t head_ = 0;
  std::size_t queued_ = 0;
  std::vector<char> done_;
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
  std::size_t awaited_ = kNoSlot;
  std::size_t ready_ = 0;  // workers past their setup
  std::exception_ptr setupFailure_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

void RunOnOneThread(const PassInputs& inputs, MainWindowState& state, RunContext& context, PassLoop& loop) {
  PassJob job;
  PassScratch scratch(inputs.curve);
  while (loop.Continue()) {
    loop.BeginPass();
    OrderPass(context, state.currentIteration, loop.KeepsFirstCurve(), job);
    job.threshold = loop.Threshold();
    ComputePass(inputs, job, scratch);
    Hand(loop, job);
  }
}

bool ShortOfMemory(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return IsShortOfMemory(error);
  } catch (...) {
    return false;
  }
}

// Passes are ordered ahead while the bound, read as each is ordered, allows
// them; each is written in pass order once its worker is done. BeginPass
// reads the bound again before each is written, so a pass ordered ahead of a
// smaller bound is dropped.
//
// Returns false when memory ran short before a pass was written (the ring,
// a worker, or the pass itself): the passes written stay, and the generator
// is set back to where the first pass not written was ordered, so that the
// run can go on with fewer threads and write the same bytes.
bool RunOnWorkers(const PassInputs& inputs, unsigned threads, MainWindowState& state, RunContext& context,
                  PassLoop& loop) {
  std::vector<PassJob> slots;
  std::optional<PassWorkers> workers;
  try {
    slots.resize(RingSize(inputs, threads, context.coordinatesFile.IsOpen()));
    workers.emplace(inputs, threads, slots);
  } catch (...) {
    if (ShortOfMemory(std::current_exception())) return false;
    throw;
  }
  const auto ring = static_cast<std::int64_t>(slots.size());
  std::int64_t ordered = state.currentIteration;
  std::int64_t written = ordered;
  for (;;) {
    while (ordered - written < ring && ordered <= std::numeric_limits<std::int32_t>::max() &&
           !(loop.Bound() < static_cast<double>(ordered))) {
      const auto slot = static_cast<std::size_t>(ordered % ring);
      PassJob& job = slots[slot];
      OrderPass(context, static_cast<std::int32_t>(ordered), loop.KeepsFirstCurve(), job);
      job.threshold = loop.Threshold();
      workers->Queue(slot);
      ++ordered;
    }
    if (written == ordered) break;
    const auto slot = static_cast<std::size_t>(written % ring);
    workers->Await(slot);
    loop.BeginPass();
    PassJob& job = slots[slot];
    if (job.failure) {
      if (!ShortOfMemory(job.failure)) std::rethrow_exception(job.failure);
      // The workers stop before the slots they compute into are let go.
      workers.reset();
      context.random = job.ordered;
      context.isFirstPass = job.allPoints;
      return false;
    }
    Hand(loop, job);
    ++written;
  }
  return true;
}

}  // namespace

void MemoryEngine::RunPasses(MainWindowState& state, RunContext& context, RunHost& host, PassLoop& loop) {
  // Every bootstrap pass divides counts of 0 to sampleSize by sampleSize:
  // the quotients are formed once, by the same division.
  const std::vector<double> quotients = SensitivityTable(state.presenceCount, context.sampleSize);
  const PassInputs inputs{curve_, state.presenceCount, context.sampleSize, quotients};
  sampleSize_ = context.sampleSize;
  keepsCurve_ = loop.KeepsFirstCurve();
  // As many threads as the work is worth and the workers' counts fit.
  unsigned threads =
      WithinMemory(ThreadsFor(threads_, curve_.x.size(), context.sampleSize, loop.Bound() - state.currentIteration + 1),
                   curve_.x.size());
  // Short of memory, the passes go on with half the threads, down to one;
  // short on one, the run fails with what it needed.
  bool fewerSaid = false;
  while (threads > 1) {
    passThreads_ = threads;
    if (RunOnWorkers(inputs, threads, state, context, loop)) return;
    if (!fewerSaid) {
      host.ShowMessage("Not enough memory for the passes on " + NumberText(static_cast<std::int64_t>(threads)) +
                       " threads: the run goes on with fewer");
      fewerSaid = true;
    }
    threads /= 2;
  }
  passThreads_ = 1;
  RunOnOneThread(inputs, state, context, loop);
}

}  // namespace tallyfold::analysis
