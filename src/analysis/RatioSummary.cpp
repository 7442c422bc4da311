/*
 * Reduces a run's per-pass ratios to summary figures and turns those into labelled text lines. The
 * overload that takes a record numbers the ratios by position, so index 0 becomes pass 0, lets the
 * pair overload do the statistics, then adds what only the record holds. Pass 0's ratio stays
 * apart from the bootstrap figures. SummaryLines decides which figures appear and in what order,
 * and PrintSummary writes out what it returns.
 */
#include "analysis/RatioSummary.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "analysis/RunRecord.h"
#include "common/NumberForms.h"

namespace tallyfold::analysis {

double Quantile(const std::vector<double>& sorted, double p) {
  // The position between order statistics: five values at p = 0.025 give h = 0.1 and j = 0, a
  // tenth of the way from the first value to the second.
  const double h = static_cast<double>(sorted.size() - 1) * p;
  const auto j = static_cast<std::size_t>(std::floor(h));
  // The last value has no right neighbour to interpolate toward; p = 1 and a single value both end
  // here.
  if (j + 1 >= sorted.size()) return sorted.back();
  return sorted[j] + (h - static_cast<double>(j)) * (sorted[j + 1] - sorted[j]);
}

RatioSummary Summarize(std::int32_t passes, const std::vector<std::pair<std::int32_t, double>>& ratios) {
  RatioSummary summary;
  summary.passes = passes;
  std::vector<double> bootstrap;
  for (const auto& [iteration, ratio] : ratios) {
    if (iteration == 0) {
      summary.firstRatio = ratio;
    } else {
      bootstrap.push_back(ratio);
    }
  }
  summary.bootstrapPasses = static_cast<std::int32_t>(bootstrap.size());
  // Quantile needs at least one value and the mean divides by n, so the bootstrap figures stay at
  // 0 and bootstrapPasses tells readers to ignore them.
  if (bootstrap.empty()) return summary;
  // Quantile relies on ascending order. Sorting before the sum also keeps the mean's rounding
  // independent of the order of the pairs.
  std::sort(bootstrap.begin(), bootstrap.end());
  const auto n = static_cast<double>(bootstrap.size());
  summary.mean = std::accumulate(bootstrap.begin(), bootstrap.end(), 0.0) / n;
  summary.median = Quantile(bootstrap, 0.5);
  summary.lowQuantile = Quantile(bootstrap, 0.025);
  summary.highQuantile = Quantile(bootstrap, 0.975);
  const auto atMostOne = std::count_if(bootstrap.begin(), bootstrap.end(), [](double ratio) { return ratio <= 1; });
  summary.atMostOne = static_cast<std::int32_t>(atMostOne);
  // A ratio of exactly 1 counts: 3 such or smaller ratios among 40 give 0.075.
  summary.pValue = static_cast<double>(atMostOne) / n;
  return summary;
}

RatioSummary Summarize(const RunRecord& record) {
  std::vector<std::pair<std::int32_t, double>> ratios;
  ratios.reserve(record.ratios.size());
  for (std::size_t i = 0; i < record.ratios.size(); ++i) {
    ratios.emplace_back(static_cast<std::int32_t>(i), record.ratios[i]);
  }
  RatioSummary summary = Summarize(static_cast<std::int32_t>(record.ratios.size()), ratios);
  summary.points = record.points;
  summary.classes = record.classes;
  summary.omission = record.omission;
  // An area formed during the run takes precedence; the curve is integrated here only as a
  // fallback, and with neither the figure stays unset and gets no line.
  if (record.fullArea) {
    summary.fullArea = record.fullArea;
  } else if (!record.firstCurve.empty()) {
    summary.fullArea = FullArea(record.firstCurve);
  }
  summary.inputNotes = record.inputNotes;
  return summary;
}

std::vector<SummaryLine> SummaryLines(const RatioSummary& summary) {
  std::vector<SummaryLine> lines = {
      {"Passes run", NumberText(summary.passes)},
      {"Iteration 0 ratio", summary.firstRatio ? NumberText(*summary.firstRatio) : "none"},
      {"Bootstrap passes", NumberText(summary.bootstrapPasses)},
  };
  if (summary.bootstrapPasses > 0) {
    lines.push_back({"Mean ratio", NumberText(summary.mean)});
    lines.push_back({"Median ratio", NumberText(summary.median)});
    lines.push_back({"2.5 % quantile", NumberText(summary.lowQuantile)});
    lines.push_back({"97.5 % quantile", NumberText(summary.highQuantile)});
    lines.push_back({"Share of ratios at most 1 (p-value)", NumberText(summary.pValue)});
  }
  if (summary.points) lines.push_back({"Points used", NumberText(*summary.points)});
  if (summary.classes) lines.push_back({"Classes used", NumberText(*summary.classes)});
  if (summary.omission) {
    const Omission& omission = *summary.omission;
    lines.push_back({"Calibration records", NumberText(omission.calibrationRecords)});
    std::string threshold = "above every calibration value";
    if (omission.thresholdValue) {
      // With a map text the class goes in brackets: text "0.42" and value 7 read "0.42 (class 7)".
      threshold = omission.thresholdMapText.empty()
                      ? NumberText(*omission.thresholdValue)
                      : omission.thresholdMapText + " (class " + NumberText(*omission.thresholdValue) + ")";
    }
    lines.push_back({"Omission threshold value", threshold});
    lines.push_back({"Omission rate", OmissionRateText(omission)});
  }
  if (summary.fullArea) lines.push_back({"Full area under the curve", NumberText(*summary.fullArea)});
  if (summary.inputNotes) {
    lines.push_back({"Presence values not classes of the area file", NumberText(summary.inputNotes->notClasses)});
    lines.push_back({"Input values read from text that is not a number", NumberText(summary.inputNotes->notNumbers)});
  }
  return lines;
}

std::string OmissionRateText(const Omission& omission) {
  return NumberText(omission.rate) + " (" + NumberText(omission.below) + " of " + NumberText(omission.evaluated) + ")";
}

void PrintSummary(const RatioSummary& summary, std::ostream& out) {
  for (const SummaryLine& line : SummaryLines(summary)) out << line.label << ": " << line.value << "\n";
}

}  // namespace tallyfold::analysis
