#pragma once

// Counts map cells per distinct value without holding the cells: values are
// gathered in a chunk, the chunk is sorted and folded into (value, count)
// runs, and runs of similar size are merged. Memory is bounded by the number
// of distinct values (plus one chunk), not by the number of cells.
//
// Keys are unsigned images of the values that keep their order (see
// OrderedKey), so a radix sort serves every cell type.

#include <cstdint>
#include <map>
#include <vector>

namespace tallyfold::maps {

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
  explicit CellCounter(std::size_t chunkSize = std::size_t{1} << 22);
  CellCounter(const CellCounter&) = delete;
  CellCounter& operator=(const CellCounter&) = delete;

  void Add(Key key) {
    chunk_.push_back(key);
    if (chunk_.size() == chunkSize_) Flush();
  }

  // The counts of everything added; the counter is empty afterwards.
  DistinctCounts<Key> Finish();

 private:
  struct Run {
    std::vector<Key> keys;
    std::vector<std::uint32_t> low;
  };

  void Flush();
  Run Merge(const Run& a, const Run& b);
  void AddHigh(Key key, std::uint64_t wraps) { high_[key] += wraps; }

  std::size_t chunkSize_;
  std::vector<Key> chunk_;
  std::vector<Key> scratch_;
  // Sizes strictly more than halve from bottom to top, so the stack holds
  // O(log n) runs and at most about twice the distinct keys.
  std::vector<Run> runs_;
  std::map<Key, std::uint64_t> high_;
};

// Sorts ascending; `scratch` is working space of the same size.
template <typename Key>
void RadixSort(std::vector<Key>& keys, std::vector<Key>& scratch);

extern template class CellCounter<std::uint32_t>;
extern template class CellCounter<std::uint64_t>;

}  // namespace tallyfold::maps
