#pragma once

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
};

}  // namespace tallyfold::analysis
