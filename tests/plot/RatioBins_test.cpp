/*
 * Checks how BinRatios groups ratios for a histogram: how many bins it picks, that the counts add
 * up to the values taken in, and that the bins run from the smallest value to the largest. One
 * test walks a table of inputs that lead to different rules for the bin count; the other covers
 * equal, non-finite and no values.
 */
#include "plot/RatioBins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace tallyfold::plot {
namespace {

std::int32_t Total(const RatioBins& bins) { return std::accumulate(bins.counts.begin(), bins.counts.end(), 0); }

TEST(RatioBinsTest, BinCountsFollowTheRuleWithinBounds) {
  struct Case {
    const char* name;
    std::vector<double> values;
    std::size_t bins;
  };
  std::vector<double> evenly(1000);
  for (std::size_t i = 0; i < evenly.size(); ++i) evenly[i] = static_cast<double>(i) / 999;
  // IQR 0.5, n = 1000: width 2 * 0.5 / 10 = 0.1, ten bins over [0, 1].
  std::vector<double> farOnes(1000, 1.0);
  // The quartiles lie about 0.00025 apart, so the width would be 2 * 0.00025 / 10 = 0.00005, and a
  // range of a million would take some 20 billion bins.
  for (std::size_t i = 0; i < 500; ++i) farOnes[i] = 1 + static_cast<double>(i) * 1e-6;
  farOnes.back() = 1e6;  // a far ratio must not make millions of bins
  std::vector<double> mostlyOnes(100, 1.0);
  std::fill(mostlyOnes.begin() + 90, mostlyOnes.end(), 2.0);  // ceil(log2 100) + 1
  const std::vector<Case> cases = {
      {"Freedman-Diaconis", evenly, 10},
      {"bounded above", farOnes, static_cast<std::size_t>(kMaxBins)},
      {"IQR 0 falls back to Sturges", mostlyOnes, 8},
      {"few values, at least as many bins as values", {1, 2, 3}, 3},
  };
  for (const Case& c : cases) {
    const RatioBins bins = BinRatios(c.values);
    EXPECT_EQ(bins.counts.size(), c.bins) << c.name;
    EXPECT_EQ(Total(bins), static_cast<std::int32_t>(c.values.size())) << c.name;
    EXPECT_DOUBLE_EQ(bins.start, *std::min_element(c.values.begin(), c.values.end())) << c.name;
    EXPECT_NEAR(bins.End(), *std::max_element(c.values.begin(), c.values.end()), 1e-9) << c.name;
  }
}

TEST(RatioBinsTest, EqualValuesMakeOneBinAroundThemAndOddValuesAreLeftOut) {
  // Equal values leave no range to divide, so the bin has to reach past 1.25 on both sides; three
  // of the five inputs are counted.
  const RatioBins bins =
      BinRatios({1.25, 1.25, std::numeric_limits<double>::quiet_NaN(), 1.25, std::numeric_limits<double>::infinity()});
  ASSERT_EQ(bins.counts.size(), 1u);
  EXPECT_EQ(bins.counts[0], 3);
  EXPECT_LT(bins.start, 1.25);
  EXPECT_GT(bins.End(), 1.25);
  EXPECT_TRUE(BinRatios({}).counts.empty());
}

}  // namespace
}  // namespace tallyfold::plot
