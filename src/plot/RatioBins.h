#pragma once

// The bins of the bootstrap ratios' histogram. The width follows Freedman and
// Diaconis (2 IQR / cbrt(n)), which copes with the long tails a bootstrap
// gives; the count is bounded so that a few far ratios cannot make thousands
// of empty bins, and a sample whose IQR is 0 falls back to Sturges' count.

#include <cstdint>
#include <vector>

namespace tallyfold::plot {

inline constexpr int kMaxBins = 60;

struct RatioBins {
  double start = 0;  // left edge of the first bin
  double width = 0;
  std::vector<std::int32_t> counts;
  double End() const { return start + width * static_cast<double>(counts.size()); }
};

// Non-finite values are left out. No values: no bins. Values all equal: one
// bin centred on them.
RatioBins BinRatios(std::vector<double> values);

}  // namespace tallyfold::plot
