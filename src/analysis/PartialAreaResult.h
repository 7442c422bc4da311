#pragma once

#include <optional>
#include <utility>
#include <vector>

namespace tallyfold::analysis {

using Point = std::pair<double, double>;  // (x, y)

// What one pass's integration hands to the result outputs.
struct PartialAreaResult {
  double threshold = 0;
  double crossingX = 0;
  Point firstPoint{0, 0};
  std::vector<Point> walkPoints;
  double modelArea = 0;
  double randomArea = 0;
  // Pass 0's area under its whole curve, when the engine formed it without
  // handing the curve on.
  std::optional<double> fullArea;
  // The ratio, when the engine formed it exactly from the areas' own
  // fractions; otherwise it is modelArea / randomArea.
  std::optional<double> ratio;
};

}  // namespace tallyfold::analysis
