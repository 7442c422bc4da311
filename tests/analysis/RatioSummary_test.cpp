#include "analysis/RatioSummary.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tallyfold::analysis {
namespace {

TEST(RatioSummaryTest, QuantilesInterpolateBetweenOrderStatistics) {
  // Type 7 on 1..5: h = 4p.
  const std::vector<double> sorted = {1, 2, 3, 4, 5};
  EXPECT_DOUBLE_EQ(Quantile(sorted, 0.5), 3);
  EXPECT_DOUBLE_EQ(Quantile(sorted, 0.025), 1.1);
  EXPECT_DOUBLE_EQ(Quantile(sorted, 0.975), 4.9);
  EXPECT_DOUBLE_EQ(Quantile(sorted, 1), 5);
  EXPECT_DOUBLE_EQ(Quantile({7}, 0.975), 7);
}

TEST(RatioSummaryTest, PassZeroStaysOutOfTheBootstrapFigures) {
  const RatioSummary summary =
      Summarize(5, {{3, 1.5}, {0, 9}, {1, 0.5}, {4, 1}, {2, 2}});
  EXPECT_EQ(summary.firstRatio, 9);
  EXPECT_EQ(summary.bootstrapPasses, 4);
  EXPECT_DOUBLE_EQ(summary.mean, 1.25);
  EXPECT_DOUBLE_EQ(summary.median, 1.25);
  EXPECT_DOUBLE_EQ(summary.pValue, 0.5) << "a ratio of exactly 1 counts";

  std::ostringstream out;
  PrintSummary(Summarize(0, {}), out);
  EXPECT_EQ(out.str(), "Passes run: 0\nIteration 0 ratio: none\nBootstrap passes: 0\n");
}

}  // namespace
}  // namespace tallyfold::analysis
