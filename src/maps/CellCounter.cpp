#include "maps/CellCounter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <thread>
#include <utility>

namespace tallyfold::maps {

namespace {

// Chunks in flight and merge partitions: a few threads, not the whole machine.
std::size_t Threads() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4); }

template <typename Key>
struct Part {
  std::vector<Key> keys;
  std::vector<std::uint32_t> low;
  std::map<Key, std::uint64_t> high;
};

// Merges a[i, ea) with b[j, eb). Counts that pass 2^32 put their multiples
// of it into part.high.
template <typename Key, typename Run>
Part<Key> MergeRanges(const Run& a, std::size_t i, std::size_t ea, const Run& b, std::size_t j, std::size_t eb) {
  Part<Key> part;
  part.keys.resize(ea - i + eb - j);
  part.low.resize(ea - i + eb - j);
  Key* keys = part.keys.data();
  std::uint32_t* low = part.low.data();
  std::size_t written = 0;
  while (i < ea && j < eb) {
    const Key ka = a.keys[i];
    const Key kb = b.keys[j];
    if (ka < kb) {
      keys[written] = ka;
      low[written++] = a.low[i++];
    } else if (kb < ka) {
      keys[written] = kb;
      low[written++] = b.low[j++];
    } else {
      const std::uint64_t count = std::uint64_t{a.low[i++]} + b.low[j++];
      if (count >> 32) part.high[ka] += count >> 32;
      keys[written] = ka;
      low[written++] = static_cast<std::uint32_t>(count);
    }
  }
  for (; i < ea; ++i, ++written) {
    keys[written] = a.keys[i];
    low[written] = a.low[i];
  }
  for (; j < eb; ++j, ++written) {
    keys[written] = b.keys[j];
    low[written] = b.low[j];
  }
  part.keys.resize(written);
  part.low.resize(written);
  return part;
}

}  // namespace

template <typename Key>
CellCounter<Key>::CellCounter(const CountSettings& settings, std::size_t expectedKeys)
    : settings_(settings),
      chunkSize_(std::max<std::size_t>(settings.chunk, 1)),
      threads_(settings.threads > 0 ? settings.threads : Threads()),
      heapThreads_(settings.heapThreads > 0 ? settings.heapThreads
                                            : std::max<std::size_t>(threads_, std::thread::hardware_concurrency())),
      expected_(expectedKeys) {}

template <typename Key>
CellCounter<Key>::~CellCounter() {
  // A job whose result was taken, or whose failure was thrown, holds
  // nothing; the others finish before their buffers go.
  for (auto& job : sorting_) {
    if (job.valid()) job.wait();
  }
}

template <typename Key>
void CellCounter<Key>::StartSorting(std::vector<Key> keys, bool heap) {
  std::vector<Key> scratch;
  if (!spare_.empty()) {
    scratch = std::move(spare_.back());
    spare_.pop_back();
  }
  // Said by the caller, not told by the size: a heap of kept cells may be no
  // larger than one chunk (a map of fewer cells than a chunk holds), and taken
  // for a chunk it would be kept again and never counted.
  const bool large = heap;
  // The kept cells are sorted once, at the end, when nothing else runs.
  const std::size_t threads = large ? heapThreads_ : threads_;
  const std::size_t cellsPerThread = settings_.cellsPerThread;
  sorting_.push_back(std::async(std::launch::async, [keys = std::move(keys), scratch = std::move(scratch), large,
                                                     threads, cellsPerThread]() mutable {
    Sorted sorted;
    if (large) {
      // Too big to keep for another chunk.
      std::vector<Key>().swap(scratch);
      sorted.heap = true;
      DistinctCounts<Key> counts = SortAndCount(keys, threads, cellsPerThread);
      sorted.run.keys = std::move(counts.keys);
      sorted.run.low = std::move(counts.low);
      sorted.high = std::move(counts.high);
      return sorted;
    }
    RadixSort(keys, scratch);
    std::size_t distinct = 1;
    for (std::size_t i = 1; i < keys.size(); ++i) distinct += keys[i] != keys[i - 1];
    sorted.run.keys.resize(distinct);
    sorted.run.low.resize(distinct);
    std::size_t out = 0;
    for (std::size_t i = 0; i < keys.size();) {
      std::size_t j = i + 1;
      while (j < keys.size() && keys[j] == keys[i]) ++j;
      sorted.run.keys[out] = keys[i];
      sorted.run.low[out++] = static_cast<std::uint32_t>(j - i);  // a chunk is smaller than 2^32
      i = j;
    }
    keys.clear();
    sorted.chunk = std::move(keys);
    sorted.scratch = std::move(scratch);
    return sorted;
  }));
}

template <typename Key>
bool CellCounter<Key>::Varied(const std::vector<Key>& chunk) const {
  // Among n keys drawn from D equally common values about n^2 / 2D pairs
  // agree; more than twice that for D = a quarter of a chunk says fewer values.
  const std::size_t samples = std::max<std::size_t>(settings_.sample, 1);
  if (chunk.size() < 4 * samples) return true;
  std::vector<Key> sample(samples);
  const std::size_t stride = chunk.size() / samples;
  for (std::size_t i = 0; i < samples; ++i) sample[i] = chunk[i * stride];
  std::sort(sample.begin(), sample.end());
  std::size_t agreeing = 0;
  for (std::size_t i = 1; i < samples; ++i) agreeing += sample[i] == sample[i - 1];
  return agreeing * (chunkSize_ / 4) <= samples * samples;
}

template <typename Key>
void CellCounter<Key>::Collect(Sorted sorted) {
  for (const auto& [key, wraps] : sorted.high) high_[key] += wraps;
  // Emptied: a spare becomes the next chunk as well as a sort's scratch, and
  // a heap takes a scratch without giving one back, so either may come next.
  for (std::vector<Key>* buffer : {&sorted.chunk, &sorted.scratch}) {
    buffer->clear();
    if (buffer->capacity() > 0) spare_.push_back(std::move(*buffer));
  }
  if (sorted.heap) {
    // Its cells were kept already: they are counted now.
    Place(std::move(sorted.run));
    return;
  }
  if (!keeping_ && sorted.run.keys.size() * 4 > chunkSize_) {
    keeping_ = true;
    everKept_ = true;
    keptDistinct_ = sorted.run.keys.size();
    keptCells_ = 0;
    for (const std::uint32_t count : sorted.run.low) keptCells_ += count;
    // Every cell to come joins the kept ones, and so do the runs counted so
    // far: one sort at the end then counts all, with no merge after it.
    kept_.reserve(std::max(expected_, flushed_));
    PreferLargePages(kept_.data(), kept_.capacity() * sizeof(Key));
    if (high_.empty()) {
      for (Run& run : tiers_) Expand(run);
      tiers_.clear();
    }
  }
  if (keeping_ && high_.empty()) {
    Expand(sorted.run);
    return;
  }
  Place(std::move(sorted.run));
}

template <typename Key>
void CellCounter<Key>::Expand(Run& run) {
  for (std::size_t i = 0; i < run.keys.size(); ++i) kept_.insert(kept_.end(), run.low[i], run.keys[i]);
  run = {};
}

template <typename Key>
void CellCounter<Key>::Flush() {
  if (chunk_.empty()) return;
  flushed_ += chunk_.size();
  if (keeping_) {
    if (Varied(chunk_)) {
      kept_.insert(kept_.end(), chunk_.begin(), chunk_.end());
      chunk_.clear();
      return;
    }
    // The values repeat after all: the kept chunks become a run, and
    // counting goes on chunk by chunk.
    keeping_ = false;
    if (!kept_.empty()) StartSorting(std::move(kept_), true);
    kept_ = {};
  }
  StartSorting(std::move(chunk_), false);
  chunk_ = {};
  if (!spare_.empty()) {
    chunk_ = std::move(spare_.back());
    spare_.pop_back();
  }
  // Chunks in flight bound the memory; the oldest is placed first.
  while (sorting_.size() >= threads_) {
    Sorted sorted = sorting_.front().get();
    sorting_.pop_front();
    Collect(std::move(sorted));
  }
}

template <typename Key>
void CellCounter<Key>::Place(Run run) {
  // A binary counter of runs: tier t holds at most one run of 2^t chunks.
  for (std::size_t tier = 0;; ++tier) {
    if (tiers_.size() == tier) tiers_.emplace_back();
    if (tiers_[tier].keys.empty()) {
      tiers_[tier] = std::move(run);
      return;
    }
    run = Merge(tiers_[tier], run);
    tiers_[tier] = {};
  }
}

template <typename Key>
typename CellCounter<Key>::Run CellCounter<Key>::Merge(Run& a, Run& b) {
  // Key ranges cut at keys of the larger run, merged side by side.
  const Run& larger = a.keys.size() >= b.keys.size() ? a : b;
  const std::size_t total = a.keys.size() + b.keys.size();
  const std::size_t parts = total < settings_.mergeSplit ? 1 : threads_;
  std::vector<std::size_t> cutA = {0};
  std::vector<std::size_t> cutB = {0};
  for (std::size_t p = 1; p < parts; ++p) {
    const Key cut = larger.keys[larger.keys.size() * p / parts];
    cutA.push_back(static_cast<std::size_t>(std::lower_bound(a.keys.begin(), a.keys.end(), cut) - a.keys.begin()));
    cutB.push_back(static_cast<std::size_t>(std::lower_bound(b.keys.begin(), b.keys.end(), cut) - b.keys.begin()));
  }
  cutA.push_back(a.keys.size());
  cutB.push_back(b.keys.size());
  std::vector<std::future<Part<Key>>> jobs;
  for (std::size_t p = 0; p < parts; ++p) {
    jobs.push_back(std::async(p + 1 == parts ? std::launch::deferred : std::launch::async,
                              [&, p] { return MergeRanges<Key>(a, cutA[p], cutA[p + 1], b, cutB[p], cutB[p + 1]); }));
  }
  std::vector<Part<Key>> done;
  std::size_t written = 0;
  for (auto& job : jobs) {
    done.push_back(job.get());
    written += done.back().keys.size();
  }
  a = {};
  b = {};
  Run out;
  if (done.size() == 1) {
    out.keys = std::move(done[0].keys);
    out.low = std::move(done[0].low);
  } else {
    out.keys.reserve(written);
    out.low.reserve(written);
  }
  for (Part<Key>& part : done) {
    if (done.size() > 1) {
      out.keys.insert(out.keys.end(), part.keys.begin(), part.keys.end());
      out.low.insert(out.low.end(), part.low.begin(), part.low.end());
    }
    for (const auto& [key, wraps] : part.high) high_[key] += wraps;
    part = {};
  }
  return out;
}

template <typename Key>
DistinctCounts<Key> CellCounter<Key>::Finish() {
  Flush();
  std::vector<Key>().swap(chunk_);
  // The chunks in flight first: while keeping, their keys join the kept ones.
  while (!sorting_.empty()) {
    std::future<Sorted> job = std::move(sorting_.front());
    sorting_.pop_front();
    Collect(job.get());
  }
  spare_.clear();
  if (!kept_.empty()) {
    keeping_ = false;
    StartSorting(std::move(kept_), true);
    kept_ = {};
    std::future<Sorted> job = std::move(sorting_.front());
    sorting_.pop_front();
    Collect(job.get());
  }
  // The smallest runs first, so that each key moves as few times as can be.
  Run merged;
  for (Run& run : tiers_) {
    if (!run.keys.empty()) merged = merged.keys.empty() ? std::move(run) : Merge(run, merged);
  }
  tiers_.clear();
  DistinctCounts<Key> counts;
  counts.keys = std::move(merged.keys);
  counts.low = std::move(merged.low);
  counts.high = std::move(high_);
  high_.clear();
  return counts;
}

template <typename Key>
std::size_t CellCounter<Key>::Cells() const {
  return std::max<std::size_t>({expected_, flushed_ + chunk_.size(), 1});
}

template <typename Key>
bool CellCounter<Key>::DistinctBound() const {
  if (everKept_) return false;
  for (const Run& run : tiers_) {
    if (!run.keys.empty()) return false;
  }
  return true;
}

template <typename Key>
std::size_t CellCounter<Key>::DistinctEstimate() const {
  // Before any chunk is counted, as many as the map has cells, at most.
  if (DistinctBound()) return Cells();
  std::size_t distinct = 0;
  for (const Run& run : tiers_) distinct += run.keys.size();
  // Kept cells: as if the map's values were drawn evenly from V values, of
  // which the n cells of the chunk that started keeping showed
  // d = V (1 - e^(-n / V)); the map's N cells then show V (1 - e^(-N / V)).
  if (everKept_) {
    const auto n = static_cast<double>(std::max<std::size_t>(keptCells_, 1));
    const auto d = static_cast<double>(keptDistinct_);
    const auto cells = static_cast<double>(Cells());
    const auto shown = [n](double v) { return v * -std::expm1(-n / v); };
    double estimate = cells;
    if (shown(1e6 * cells) > d) {
      double low = d;
      double high = 1e6 * cells;
      for (int step = 0; step < 100; ++step) {
        const double middle = 0.5 * (low + high);
        (shown(middle) < d ? low : high) = middle;
      }
      estimate = high * -std::expm1(-cells / high);
    }
    distinct = std::max(distinct, static_cast<std::size_t>(std::min(estimate, cells)));
  }
  return std::max<std::size_t>(distinct, 1);
}

template <typename Key>
std::size_t CellCounter<Key>::BytesEstimate() const {
  constexpr std::size_t kKey = sizeof(Key);
  const std::size_t cells = Cells();
  const std::size_t distinct = DistinctEstimate();
  // The chunks in flight, each with its scratch, and the one being filled.
  const std::size_t chunks = (cells + chunkSize_ - 1) / chunkSize_;
  const std::size_t chunkBytes = std::min(2 * threads_ + 1, 2 * chunks + 1) * std::min(chunkSize_, cells) * kKey;
  const std::size_t runBytes = distinct * (kKey + sizeof(std::uint32_t));
  // Kept cells: all of them, besides the chunks; at the end a sorted copy of
  // them beside their counts.
  if (everKept_ || distinct * 4 > std::min(chunkSize_, cells)) {
    return std::max(chunkBytes + cells * kKey, 2 * cells * kKey + runBytes);
  }
  // Two runs merged into a third.
  return chunkBytes + 3 * runBytes;
}

template class CellCounter<std::uint32_t>;
template class CellCounter<std::uint64_t>;

}  // namespace tallyfold::maps
