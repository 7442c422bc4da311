#pragma once

// What the batch program prints after a run: pass 0's ratio and, over the
// bootstrap passes (iterations 1 and up), the mean, the median, the 2.5 % and
// 97.5 % quantiles and the share of ratios at most 1 (the p-value).
//
// Quantiles interpolate linearly between order statistics (Hyndman and Fan
// type 7, the default of R and NumPy): for n sorted ratios x[0..n-1] the
// p-quantile is x[j] + g (x[j+1] - x[j]) with h = (n - 1) p, j = floor(h),
// g = h - j.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/Omission.h"
#include "import/InputNotes.h"

namespace tallyfold::analysis {

struct RunRecord;

struct RatioSummary {
  std::int32_t passes = 0;
  std::optional<double> firstRatio;  // pass 0
  std::int32_t bootstrapPasses = 0;
  // Set when there is at least one bootstrap pass.
  double mean = 0;
  double median = 0;
  double lowQuantile = 0;      // 2.5 %
  double highQuantile = 0;     // 97.5 %
  double pValue = 0;           // share of bootstrap ratios <= 1
  std::int32_t atMostOne = 0;  // bootstrap ratios <= 1
  // Set when the summary comes from a run's record.
  std::optional<std::int32_t> points;
  std::optional<std::int32_t> classes;
  std::optional<Omission> omission;
  std::optional<double> fullArea;  // under pass 0's whole curve
  std::optional<importer::InputNotes> inputNotes;
};

// One labelled figure of the summary, as both fronts show it.
struct SummaryLine {
  std::string label;
  std::string value;  // number text
};

// `ratios`: (IterationNo, AUCRatio) in any order.
RatioSummary Summarize(std::int32_t passes, const std::vector<std::pair<std::int32_t, double>>& ratios);
// Every pass of the record, with its points and classes.
RatioSummary Summarize(const RunRecord& record);

// The p-quantile of sorted values (type 7). REQUIRES: `sorted` is not empty.
double Quantile(const std::vector<double>& sorted, double p);

// The figures in the order they are printed; the bootstrap figures only when
// there was a bootstrap pass, the points, classes, omission and full area only
// when known.
std::vector<SummaryLine> SummaryLines(const RatioSummary& summary);

// "0.07 (7 of 100)": the omission rate with its count.
std::string OmissionRateText(const Omission& omission);

// "label: value", one line each.
void PrintSummary(const RatioSummary& summary, std::ostream& out);

}  // namespace tallyfold::analysis
