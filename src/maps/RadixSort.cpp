// The sorting under the cell counter (maps/CellCounter.h): the radix sort,
// the sort and count of many keys side by side on threads, and the hint for
// large pages that their buffers take.

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "common/RunOnThreads.h"
#include "maps/CellCounter.h"

namespace tallyfold::maps {

namespace {

constexpr int kBits = 11;

// LSD radix sort of keys[0, n) on their bits [0, bits), ping-ponging with
// scratch; the result ends in `keys`.
template <typename Key>
void SortLowBits(Key* keys, Key* scratch, std::size_t n, int bits) {
  const int digits = (bits + kBits - 1) / kBits;
  constexpr Key kMask = (Key{1} << kBits) - 1;
  std::vector<std::array<std::size_t, std::size_t{1} << kBits>> counts(static_cast<std::size_t>(digits));
  for (std::size_t i = 0; i < n; ++i) {
    for (int d = 0; d < digits; ++d) ++counts[d][(keys[i] >> (kBits * d)) & kMask];
  }
  Key* from = keys;
  Key* to = scratch;
  for (int d = 0; d < digits; ++d) {
    auto& count = counts[d];
    // A digit that every key shares moves nothing: map values often agree in
    // their top bits.
    bool shared = false;
    for (const std::size_t c : count) shared = shared || c == n;
    if (shared) continue;
    std::size_t start = 0;
    for (std::size_t& c : count) start += std::exchange(c, start);
    for (std::size_t i = 0; i < n; ++i) to[count[(from[i] >> (kBits * d)) & kMask]++] = from[i];
    std::swap(from, to);
  }
  if (from != keys) std::copy_n(from, n, keys);
}

}  // namespace

void PreferLargePages(const void* data, std::size_t bytes) {
  constexpr std::uintptr_t kLarge = std::uintptr_t{1} << 21;
  const auto from = (reinterpret_cast<std::uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kLarge - 1);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the system call takes the address as a pointer
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

template <typename Key>
void RadixSort(std::vector<Key>& keys, std::vector<Key>& scratch) {
  scratch.resize(keys.size());
  SortLowBits(keys.data(), scratch.data(), keys.size(), 8 * sizeof(Key));
}

namespace {

// The keys dealt into parts by the top kBits of the bits that vary at all.
template <typename Key>
struct Parts {
  std::unique_ptr<Key[]> sorted;   // the keys, part after part
  std::vector<std::size_t> start;  // where each part begins, then the end
  int shift = 0;                   // the bits below the part's
  std::size_t count = 1;
};

template <typename Key>
Parts<Key> DealIntoParts(const std::vector<Key>& keys, std::size_t threads) {
  const std::size_t n = keys.size();
  const auto slice = [&](std::size_t t) { return std::pair(n * t / threads, n * (t + 1) / threads); };
  const auto parallel = [&](const auto& body) { RunOnThreads(threads, body); };

  std::vector<Key> varying(threads, 0);
  parallel([&](std::size_t t) {
    const auto [from, to] = slice(t);
    Key bits = 0;
    for (std::size_t i = from; i < to; ++i) bits |= keys[i] ^ keys[0];
    varying[t] = bits;
  });
  Key bits = 0;
  for (const Key v : varying) bits |= v;
  const int width = bits == 0 ? 0 : std::bit_width(bits);
  const int shift = std::max(0, width - kBits);
  const std::size_t parts = std::size_t{1} << std::min(width, kBits);
  const Key mask = static_cast<Key>(parts - 1);

  // Each thread's keys of each part, then where they go.
  std::vector<std::vector<std::size_t>> next(threads, std::vector<std::size_t>(parts, 0));
  parallel([&](std::size_t t) {
    const auto [from, to] = slice(t);
    for (std::size_t i = from; i < to; ++i) ++next[t][(keys[i] >> shift) & mask];
  });
  std::vector<std::size_t> start(parts + 1, n);
  std::size_t at = 0;
  for (std::size_t p = 0; p < parts; ++p) {
    start[p] = at;
    for (std::size_t t = 0; t < threads; ++t) at += std::exchange(next[t][p], at);
  }
  // Left unset: the threads' own writes place its pages, side by side.
  std::unique_ptr<Key[]> sorted(new Key[n]);
  PreferLargePages(sorted.get(), n * sizeof(Key));
  parallel([&](std::size_t t) {
    const auto [from, to] = slice(t);
    std::vector<std::size_t>& place = next[t];
    for (std::size_t i = from; i < to; ++i) sorted[place[(keys[i] >> shift) & mask]++] = keys[i];
  });
  return {std::move(sorted), std::move(start), shift, parts};
}

}  // namespace

template <typename Key>
DistinctCounts<Key> SortAndCount(std::vector<Key>& keys, std::size_t threads, std::size_t cellsPerThread) {
  DistinctCounts<Key> counts;
  const std::size_t n = keys.size();
  if (n == 0) return counts;
  threads = std::clamp<std::size_t>(n / std::max<std::size_t>(cellsPerThread, 1), 1, std::max<std::size_t>(threads, 1));
  const auto parallel = [&](const auto& body) { RunOnThreads(threads, body); };
  const Parts<Key> dealt = DealIntoParts(keys, threads);
  const Key* const sorted = dealt.sorted.get();
  const std::vector<std::size_t>& start = dealt.start;
  const int shift = dealt.shift;
  const std::size_t parts = dealt.count;

  // Parts dealt out to the threads in turn: sorted on their low bits (with
  // `keys` as working space), then their distinct keys counted.
  std::vector<std::size_t> distinct(parts, 0);
  std::atomic<std::size_t> part{0};
  parallel([&](std::size_t) {
    for (std::size_t p = part++; p < parts; p = part++) {
      const std::size_t from = start[p];
      const std::size_t to = start[p + 1];
      if (to == from) continue;
      SortLowBits(dealt.sorted.get() + from, keys.data() + from, to - from, shift);
      std::size_t d = 1;
      for (std::size_t i = from + 1; i < to; ++i) d += sorted[i] != sorted[i - 1];
      distinct[p] = d;
    }
  });
  std::vector<Key>().swap(keys);
  std::vector<std::size_t> out(parts + 1, 0);
  for (std::size_t p = 0; p < parts; ++p) out[p + 1] = out[p] + distinct[p];
  counts.keys.reserve(out[parts]);
  counts.low.reserve(out[parts]);
  PreferLargePages(counts.keys.data(), out[parts] * sizeof(Key));
  PreferLargePages(counts.low.data(), out[parts] * sizeof(std::uint32_t));
  counts.keys.resize(out[parts]);
  counts.low.resize(out[parts]);
  std::vector<std::map<Key, std::uint64_t>> high(threads);
  part = 0;
  parallel([&](std::size_t t) {
    for (std::size_t p = part++; p < parts; p = part++) {
      std::size_t o = out[p];
      for (std::size_t i = start[p]; i < start[p + 1];) {
        std::size_t j = i + 1;
        while (j < start[p + 1] && sorted[j] == sorted[i]) ++j;
        const std::uint64_t count = j - i;
        if (count >> 32) high[t][sorted[i]] += count >> 32;
        counts.keys[o] = sorted[i];
        counts.low[o++] = static_cast<std::uint32_t>(count);
        i = j;
      }
    }
  });
  for (const auto& map : high) {
    for (const auto& [key, wraps] : map) counts.high[key] += wraps;
  }
  return counts;
}

template void RadixSort(std::vector<std::uint32_t>&, std::vector<std::uint32_t>&);
template void RadixSort(std::vector<std::uint64_t>&, std::vector<std::uint64_t>&);
template DistinctCounts<std::uint32_t> SortAndCount(std::vector<std::uint32_t>&, std::size_t, std::size_t);
template DistinctCounts<std::uint64_t> SortAndCount(std::vector<std::uint64_t>&, std::size_t, std::size_t);

}  // namespace tallyfold::maps
