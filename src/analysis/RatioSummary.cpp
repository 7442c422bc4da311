#include "analysis/RatioSummary.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "common/NumberForms.h"

namespace tallyfold::analysis {

double Quantile(const std::vector<double>& sorted, double p) {
  const double h = static_cast<double>(sorted.size() - 1) * p;
  const auto j = static_cast<std::size_t>(std::floor(h));
  if (j + 1 >= sorted.size()) return sorted.back();
  return sorted[j] + (h - static_cast<double>(j)) * (sorted[j + 1] - sorted[j]);
}

RatioSummary Summarize(std::int32_t passes, std::vector<std::pair<std::int32_t, double>> ratios) {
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
  if (bootstrap.empty()) return summary;
  std::sort(bootstrap.begin(), bootstrap.end());
  const double n = static_cast<double>(bootstrap.size());
  summary.mean = std::accumulate(bootstrap.begin(), bootstrap.end(), 0.0) / n;
  summary.median = Quantile(bootstrap, 0.5);
  summary.lowQuantile = Quantile(bootstrap, 0.025);
  summary.highQuantile = Quantile(bootstrap, 0.975);
  const auto atMostOne = std::count_if(bootstrap.begin(), bootstrap.end(),
                                       [](double ratio) { return ratio <= 1; });
  summary.pValue = static_cast<double>(atMostOne) / n;
  return summary;
}

void PrintSummary(const RatioSummary& summary, std::ostream& out) {
  out << "Passes run: " << summary.passes << "\n";
  out << "Iteration 0 ratio: " << (summary.firstRatio ? NumberText(*summary.firstRatio) : "none")
      << "\n";
  out << "Bootstrap passes: " << summary.bootstrapPasses << "\n";
  if (summary.bootstrapPasses == 0) return;
  out << "Mean ratio: " << NumberText(summary.mean) << "\n";
  out << "Median ratio: " << NumberText(summary.median) << "\n";
  out << "2.5 % quantile: " << NumberText(summary.lowQuantile) << "\n";
  out << "97.5 % quantile: " << NumberText(summary.highQuantile) << "\n";
  out << "Share of ratios at most 1 (p-value): " << NumberText(summary.pValue) << "\n";
}

}  // namespace tallyfold::analysis
