/*
 * Sorts the finite ratios into equal-width bins whose count follows their spread, or puts equal
 * values into a single bin.
 */
#include "plot/RatioBins.h"

#include <algorithm>
#include <cmath>

#include "analysis/RatioSummary.h"

namespace tallyfold::plot {

RatioBins BinRatios(std::vector<double> values) {
  std::erase_if(values, [](double value) { return !std::isfinite(value); });
  RatioBins bins;
  if (values.empty()) return bins;
  std::sort(values.begin(), values.end());
  const double low = values.front();
  const double range = values.back() - low;
  const auto n = static_cast<double>(values.size());
  if (range <= 0) {
    // Equal values have no spread to divide, so the width comes from their size: for 1 it is 0.02
    // and the bin starts at 0.99. The floor of 1e-6 keeps it above zero for values of 0.
    bins.width = std::max(std::abs(low) * 0.02, 1e-6);
    bins.start = low - bins.width / 2;
    bins.counts = {static_cast<std::int32_t>(values.size())};
    return bins;
  }
  const double iqr = analysis::Quantile(values, 0.75) - analysis::Quantile(values, 0.25);
  double count = iqr > 0 ? std::ceil(range / (2 * iqr / std::cbrt(n))) : std::ceil(std::log2(n)) + 1;
  const double fewest = std::min(5.0, n);
  // Clamped before the cast, since a tiny IQR can give a count too large for an integer.
  count = std::clamp(count, fewest, static_cast<double>(kMaxBins));
  const auto binCount = static_cast<std::size_t>(count);
  bins.start = low;
  bins.width = range / count;
  bins.counts.assign(binCount, 0);
  for (double value : values) {
    const auto index = static_cast<std::size_t>(std::floor((value - low) / bins.width));
    ++bins.counts[std::min(index, binCount - 1)];  // the highest value closes the last bin
  }
  return bins;
}

}  // namespace tallyfold::plot
