#include "maps/CellCounter.h"

#include <array>
#include <cstddef>
#include <utility>

namespace tallyfold::maps {

template <typename Key>
void RadixSort(std::vector<Key>& keys, std::vector<Key>& scratch) {
  constexpr int kDigits = sizeof(Key);
  std::array<std::array<std::size_t, 256>, kDigits> counts{};
  for (const Key key : keys) {
    for (int d = 0; d < kDigits; ++d) ++counts[d][(key >> (8 * d)) & 0xFF];
  }
  scratch.resize(keys.size());
  for (int d = 0; d < kDigits; ++d) {
    auto& count = counts[d];
    // A digit that every key shares moves nothing: map values often agree in
    // their top bytes.
    bool shared = false;
    for (const std::size_t c : count) shared = shared || c == keys.size();
    if (shared) continue;
    std::size_t start = 0;
    for (std::size_t& c : count) start += std::exchange(c, start);
    for (const Key key : keys) scratch[count[(key >> (8 * d)) & 0xFF]++] = key;
    keys.swap(scratch);
  }
}

template <typename Key>
CellCounter<Key>::CellCounter(std::size_t chunkSize) : chunkSize_(chunkSize) {
  chunk_.reserve(chunkSize_);
}

template <typename Key>
void CellCounter<Key>::Flush() {
  if (chunk_.empty()) return;
  RadixSort(chunk_, scratch_);
  Run run;
  for (std::size_t i = 0; i < chunk_.size();) {
    std::size_t j = i + 1;
    while (j < chunk_.size() && chunk_[j] == chunk_[i]) ++j;
    run.keys.push_back(chunk_[i]);
    run.low.push_back(static_cast<std::uint32_t>(j - i));  // a chunk is smaller than 2^32
    i = j;
  }
  chunk_.clear();
  runs_.push_back(std::move(run));
  while (runs_.size() >= 2 && runs_[runs_.size() - 2].keys.size() <= 2 * runs_.back().keys.size()) {
    Run merged = Merge(runs_[runs_.size() - 2], runs_.back());
    runs_.pop_back();
    runs_.back() = std::move(merged);
  }
}

template <typename Key>
typename CellCounter<Key>::Run CellCounter<Key>::Merge(const Run& a, const Run& b) {
  Run out;
  out.keys.reserve(a.keys.size() + b.keys.size());
  out.low.reserve(a.keys.size() + b.keys.size());
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.keys.size() && j < b.keys.size()) {
    if (a.keys[i] < b.keys[j]) {
      out.keys.push_back(a.keys[i]);
      out.low.push_back(a.low[i++]);
    } else if (b.keys[j] < a.keys[i]) {
      out.keys.push_back(b.keys[j]);
      out.low.push_back(b.low[j++]);
    } else {
      const std::uint64_t sum = std::uint64_t{a.low[i]} + b.low[j];
      if (sum >> 32) AddHigh(a.keys[i], sum >> 32);
      out.keys.push_back(a.keys[i]);
      out.low.push_back(static_cast<std::uint32_t>(sum));
      ++i;
      ++j;
    }
  }
  for (; i < a.keys.size(); ++i) {
    out.keys.push_back(a.keys[i]);
    out.low.push_back(a.low[i]);
  }
  for (; j < b.keys.size(); ++j) {
    out.keys.push_back(b.keys[j]);
    out.low.push_back(b.low[j]);
  }
  return out;
}

template <typename Key>
DistinctCounts<Key> CellCounter<Key>::Finish() {
  Flush();
  std::vector<Key>().swap(chunk_);
  std::vector<Key>().swap(scratch_);
  while (runs_.size() >= 2) {
    Run merged = Merge(runs_[runs_.size() - 2], runs_.back());
    runs_.pop_back();
    runs_.back() = std::move(merged);
  }
  DistinctCounts<Key> counts;
  if (!runs_.empty()) {
    counts.keys = std::move(runs_.back().keys);
    counts.low = std::move(runs_.back().low);
  }
  runs_.clear();
  counts.high = std::move(high_);
  high_.clear();
  chunk_.reserve(chunkSize_);
  return counts;
}

template void RadixSort(std::vector<std::uint32_t>&, std::vector<std::uint32_t>&);
template void RadixSort(std::vector<std::uint64_t>&, std::vector<std::uint64_t>&);
template class CellCounter<std::uint32_t>;
template class CellCounter<std::uint64_t>;

}  // namespace tallyfold::maps
