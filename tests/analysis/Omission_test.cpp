/*
 * Checks the omission rate, the full area under the curve and the summary lines that show both. A
 * threshold given as text decides how many of the lowest calibration values are left out, the next
 * one up becomes the threshold value, and the rate is the share of evaluation values strictly
 * below it. The last test carries the results through a RunRecord into the printed lines.
 */
#include "analysis/Omission.h"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "analysis/RatioSummary.h"
#include "analysis/RunRecord.h"
#include "common/Error.h"

namespace tallyfold::analysis {
namespace {

// Value k is also the k-th lowest, so leaving out m values makes the threshold value m + 1.
std::vector<std::int32_t> OneTo(std::int32_t n) {
  std::vector<std::int32_t> values(static_cast<std::size_t>(n));
  std::iota(values.begin(), values.end(), 1);
  return values;
}

TEST(OmissionTest, ThresholdValueAndRate) {
  struct Case {
    const char* name;
    // Text, not a double, so that the left-out count can be worked out exactly in decimal.
    const char* threshold;
    std::vector<std::int32_t> calibration;
    std::vector<std::int32_t> evaluation;
    // Empty when no calibration value remains. With threshold 0 and calibration {4, 5}, the
    // evaluation values 4 and 5 count as below and 6 does not.
    std::optional<std::int32_t> thresholdValue;
    std::int32_t below;
  };
  // With threshold 0.95 and the values 1 to 20, E is 0.05 and 0.05 * 20 leaves out one value, so
  // the threshold value is 2; of {1, 2, 3} one lies below, a rate of 1/3.
  const std::vector<Case> cases = {
      {"E 0: the lowest calibration value", "1", {7, 3, 9}, {2, 3, 4}, 3, 1},
      {"E 0.05, n 20: m 1", "0.95", OneTo(20), {1, 2, 3}, 2, 1},
      // (1 - 0.9) * 10 is 0.9999999999999998 in binary: floor would leave none out.
      {"E 0.1, n 10: m 1 whatever binary rounding does", "0.9", OneTo(10), {1, 2, 3}, 2, 1},
      {"the same threshold in another form", "9E-1", OneTo(10), {1, 2, 3}, 2, 1},
      {"ties at the threshold value are not omitted", "0.5", {1, 2, 2, 2}, {2, 2, 1}, 2, 1},
      {"every evaluation value below", "0.95", OneTo(20), {0, 1, -5}, 2, 3},
      {"none below", "1", {5, 6}, {5, 9, 100}, 5, 0},
      {"E 1: above every calibration value", "0", {4, 5}, {4, 5, 6}, std::nullopt, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Omission omission = OmissionAt(c.threshold, c.calibration, c.evaluation);
    EXPECT_EQ(omission.calibrationRecords, static_cast<std::int32_t>(c.calibration.size()));
    EXPECT_EQ(omission.thresholdValue, c.thresholdValue);
    EXPECT_EQ(omission.below, c.below);
    EXPECT_EQ(omission.evaluated, static_cast<std::int32_t>(c.evaluation.size()));
    EXPECT_EQ(omission.rate, static_cast<double>(c.below) / static_cast<double>(c.evaluation.size()));
  }
}

TEST(OmissionTest, LeftOutCountIsExactInDecimal) {
  EXPECT_EQ(CalibrationValuesLeftOut("0.95", 100), 5);
  // 0.05 * 19 is 0.95, which rounds down to none.
  EXPECT_EQ(CalibrationValuesLeftOut("0.95", 19), 0);
  EXPECT_EQ(CalibrationValuesLeftOut(".7", 10), 3);  // 0.3 * 10 is 2.9999999999999996 in binary
  EXPECT_EQ(CalibrationValuesLeftOut("0.9500", 40), 2);
  EXPECT_EQ(CalibrationValuesLeftOut("0", 7), 7);
  // Text that is not wholly a number is refused, and so is a number outside 0 to 1, such as 2E0.
  for (const char* bad : {"0,95", "abc", "", "1.5", "-0.1", "2E0", "0.9x"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(CalibrationValuesLeftOut(bad, 10), Error);
  }
  EXPECT_THROW(OmissionAt("0.95", {}, {1}), Error);
}

TEST(OmissionTest, FullAreaByTrapezoids) {
  EXPECT_DOUBLE_EQ(FullArea({{1, 1}, {0, 0}}), 0.5) << "a one-class map is the diagonal";
  // The curve whose partial area from threshold 0 is 0.735.
  EXPECT_DOUBLE_EQ(FullArea({{1, 1}, {0.6, 0.9}, {0.3, 0.7}, {0.1, 0.3}, {0, 0}}), 0.735);
}

TEST(OmissionTest, SummaryShowsOmissionAndFullArea) {
  RunRecord record;
  record.ratios = {1.5};
  record.firstCurve = {{1, 1}, {0, 0}};
  // One of ten values is left out, so the threshold value is 2 and just the 1 among the seven
  // evaluation values lies below it: 1/7.
  record.omission = OmissionAt("0.9", OneTo(10), {1, 2, 5, 9, 10, 11, 12});
  std::vector<std::string> texts;
  for (const SummaryLine& line : SummaryLines(Summarize(record))) texts.push_back(line.label + ": " + line.value);
  const std::vector<std::string> tail(texts.end() - 4, texts.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{"Calibration records: 10", "Omission threshold value: 2",
                                      "Omission rate: 0.142857142857143 (1 of 7)", "Full area under the curve: 0.5"}));
}

}  // namespace
}  // namespace tallyfold::analysis
