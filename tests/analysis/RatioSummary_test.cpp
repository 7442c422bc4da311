/*
 * Checks how the ratios of a run's passes become summary figures and printed text, with pass 0
 * reported apart from the bootstrap passes.
 */
#include "analysis/RatioSummary.h"
#include "analysis/RunRecord.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tallyfold::analysis {
namespace {

TEST(RatioSummaryTest, QuantilesInterpolateBetweenOrderStatistics) {
  // Type 7 on 1..5: h = 4p.
  const std::vector<double> sorted = {1, 2, 3, 4, 5};
  EXPECT_DOUBLE_EQ(Quantile(sorted, 0.5), 3);
  // h = 4 * 0.025 = 0.1, a tenth of the way from 1 to 2.
  EXPECT_DOUBLE_EQ(Quantile(sorted, 0.025), 1.1);
  EXPECT_DOUBLE_EQ(Quantile(sorted, 0.975), 4.9);
  EXPECT_DOUBLE_EQ(Quantile(sorted, 1), 5);
  EXPECT_DOUBLE_EQ(Quantile({7}, 0.975), 7);
}

TEST(RatioSummaryTest, PassZeroStaysOutOfTheBootstrapFigures) {
  // Pairs of pass number and ratio, in no order. Without pass 0 the ratios are 0.5, 1, 1.5 and 2:
  // mean 5 / 4, median halfway between 1 and 1.5, and two of four at most 1.
  const RatioSummary summary = Summarize(5, {{3, 1.5}, {0, 9}, {1, 0.5}, {4, 1}, {2, 2}});
  EXPECT_EQ(summary.firstRatio, 9);
  EXPECT_EQ(summary.bootstrapPasses, 4);
  EXPECT_DOUBLE_EQ(summary.mean, 1.25);
  EXPECT_DOUBLE_EQ(summary.median, 1.25);
  EXPECT_DOUBLE_EQ(summary.pValue, 0.5) << "a ratio of exactly 1 counts";

  std::ostringstream out;
  PrintSummary(Summarize(0, {}), out);
  EXPECT_EQ(out.str(), "Passes run: 0\nIteration 0 ratio: none\nBootstrap passes: 0\n");
}

TEST(RatioSummaryTest, ARecordsSummaryNamesEveryFigureAndWhatTheRunUsed) {
  RunRecord record;
  record.points = 10;
  record.classes = 4;
  // Here the position is the pass number, so 1.5 belongs to pass 0. The rest sort to 0.5, 1, 2, 3,
  // and the 2.5 % quantile is 0.5 + 0.075 * 0.5 = 0.5375.
  record.ratios = {1.5, 0.5, 2, 1, 3};
  std::ostringstream out;
  PrintSummary(Summarize(record), out);
  EXPECT_EQ(out.str(),
            "Passes run: 5\nIteration 0 ratio: 1.5\nBootstrap passes: 4\nMean ratio: 1.625\n"
            "Median ratio: 1.5\n2.5 % quantile: 0.5375\n97.5 % quantile: 2.925\n"
            "Share of ratios at most 1 (p-value): 0.5\nPoints used: 10\nClasses used: 4\n");
}

}  // namespace
}  // namespace tallyfold::analysis
