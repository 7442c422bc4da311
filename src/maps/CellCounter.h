#pragma once

// Counts map cells per distinct value without holding the cells: values are
// gathered in a chunk, the chunk is sorted and folded into (value, count)
// runs, and runs of the same number of chunks are merged, as in a binary
// counter. Memory is bounded by the number of distinct values (about twice
// that many runs entries, plus the chunks in flight), not by the number of
// cells.
//
// A map where most cells hold a value of their own (a continuous model) would
// make every merge nearly as large as the map: once a sorted chunk shows more
// than a quarter of its cells distinct, chunks are kept unsorted and sorted
// together once at the end, which for such a map holds no more than a few
// times the memory of its distinct values. A sample of every kept chunk checks
// that the values stay that varied; when they do not, the kept chunks are
// folded into a run and counting goes on chunk by chunk.
//
// Keys are unsigned images of the values that keep their order, so a radix
// sort serves every cell type. Chunks are sorted, and runs merged, on a few
// threads while the caller goes on adding: the map is read meanwhile.

#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <vector>

namespace tallyfold::maps {

// The sizes at which counting changes its way, and its threads. The defaults
// are the programs'; tests shrink them so that every way runs on small maps.
struct CountSettings {
  std::size_t chunk = std::size_t{1} << 21;           // cells sorted at a time
  std::size_t sample = 8192;                          // cells of a kept chunk sampled
  std::size_t mergeSplit = std::size_t{1} << 20;      // runs at least this long merged on several threads
  std::size_t cellsPerThread = std::size_t{1} << 16;  // the final sort takes a thread per this many cells
  std::size_t threads = 0;                            // chunks in flight; 0: the machine's, at most 4
  std::size_t heapThreads = 0;                        // the final sort; 0: the machine's
  std::int64_t windowCells = std::int64_t{1} << 22;   // cells of the map read at a time
};

template <typename Key>
struct DistinctCounts {
  std::vector<Key> keys;  // ascending, each once
  // Counts modulo 2^32; `high` holds the multiples of 2^32 of the few keys
  // with more cells than that, which keeps four bytes a key for the rest.
  std::vector<std::uint32_t> low;
  std::map<Key, std::uint64_t> high;

  std::uint64_t Count(std::size_t index) const {
    std::uint64_t count = low[index];
    if (!high.empty()) {
      if (const auto it = high.find(keys[index]); it != high.end()) count += it->second << 32;
    }
    return count;
  }
};

template <typename Key>
class CellCounter {
 public:
  // `expectedKeys`, when known, spares the kept chunks the copies of growing.
  explicit CellCounter(const CountSettings& settings = {}, std::size_t expectedKeys = 0);
  ~CellCounter();
  CellCounter(const CellCounter&) = delete;
  CellCounter& operator=(const CellCounter&) = delete;

  void Add(Key key) {
    chunk_.push_back(key);
    if (chunk_.size() == chunkSize_) Flush();
  }

  // The counts of everything added; the counter is empty afterwards.
  DistinctCounts<Key> Finish();

  // About how many distinct values the map holds, by the keys added so far
  // and the `expectedKeys`, and the most bytes counting them takes at once:
  // for the message when memory runs out. DistinctBound() tells that no
  // chunk is counted yet, so that the estimate is the number of cells.
  std::size_t DistinctEstimate() const;
  bool DistinctBound() const;
  std::size_t BytesEstimate() const;

 private:
  struct Run {
    std::vector<Key> keys;
    std::vector<std::uint32_t> low;
  };
  // A sorted chunk, with its buffers handed back for the next chunk.
  struct Sorted {
    Run run;
    std::map<Key, std::uint64_t> high;
    std::vector<Key> chunk;
    std::vector<Key> scratch;
    bool heap = false;  // of kept chunks, not of one chunk
  };

  void Flush();
  void Place(Run run);
  // Sorts the chunk, or a whole heap of kept chunks, on a thread of its own.
  void StartSorting(std::vector<Key> keys, bool heap);
  void Collect(Sorted sorted);
  // Adds a run's cells to the kept ones, and empties it.
  void Expand(Run& run);
  // Whether a chunk's values look as varied as a kept chunk's should be.
  bool Varied(const std::vector<Key>& chunk) const;
  // One run of both, which are emptied.
  Run Merge(Run& a, Run& b);
  // The cells of the map, as far as known.
  std::size_t Cells() const;

  CountSettings settings_;
  std::size_t chunkSize_;
  std::size_t threads_;
  std::size_t heapThreads_;
  std::vector<Key> chunk_;
  std::vector<Key> kept_;  // unsorted chunks of a map of many distinct values
  bool keeping_ = false;
  bool everKept_ = false;
  // The chunk that started keeping: its distinct keys among its cells.
  std::size_t keptDistinct_ = 0;
  std::size_t keptCells_ = 0;
  std::size_t expected_;
  std::size_t flushed_ = 0;              // keys handed on from chunk_
  std::vector<std::vector<Key>> spare_;  // buffers for chunks and their sorting
  std::deque<std::future<Sorted>> sorting_;
  // tiers_[t]: empty, or one run of 2^t chunks.
  std::vector<Run> tiers_;
  std::map<Key, std::uint64_t> high_;
};

// Asks the system to back the whole 2 MiB pages within [data, data + bytes)
// with large pages where it offers them: a buffer of hundreds of megabytes
// then takes hundreds of page faults to fill, not hundreds of thousands. A
// hint only; nothing changes where it is not taken.
void PreferLargePages(const void* data, std::size_t bytes);

// Sorts ascending; `scratch` is working space of the same size.
template <typename Key>
void RadixSort(std::vector<Key>& keys, std::vector<Key>& scratch);

// The counts of many keys, which are used up: split by their top varying bits
// into parts that are sorted and counted side by side on up to `threads`
// threads, one per `cellsPerThread` keys.
template <typename Key>
DistinctCounts<Key> SortAndCount(std::vector<Key>& keys, std::size_t threads,
                                 std::size_t cellsPerThread = CountSettings{}.cellsPerThread);

extern template class CellCounter<std::uint32_t>;
extern template class CellCounter<std::uint64_t>;

}  // namespace tallyfold::maps
