/*
 * Forms the map-area sums behind a curve's x axis, checks that they can serve as a divisor, and
 * computes where a curve crosses the sensitivity threshold. CrossBelowFirstPoint picks the point
 * below the threshold through the CrossingCurve interface, and CrossToFirstPoint interpolates and
 * sets the first areas. The caller must have set result.firstPoint beforehand.
 */
#include "analysis/PassArithmetic.h"

#include <cmath>
#include <string>

#include "common/Error.h"
#include "common/NumberForms.h"

namespace tallyfold::analysis {

double PixelsAtOrAbove(std::span<const std::int32_t> classIds, std::span<const double> pixels,
                       std::span<double> atOrAbove) {
  const std::size_t rows = classIds.size();
  double running = 0;
  // Each round sums one block of equal ids, then writes the total to the whole block. Classes 9,
  // 7, 7, 4 with pixels 10, 5, 15, 20 give 10, 30, 30, 50. Only adjacent equal ids are grouped, so
  // the sorting matters.
  for (std::size_t begin = 0; begin < rows;) {
    std::size_t end = begin;
    for (; end < rows && classIds[end] == classIds[begin]; ++end) running += pixels[end];
    for (std::size_t i = begin; i < end; ++i) atOrAbove[i] = running;
    begin = end;
  }
  return running;
}

void RequireClassRows(bool any) {
  if (!any) throw Error("The area-dependent file holds no class lines: there is no map area to divide");
}

void RequireMapTotal(double totalPixels) {
  // This also catches NaN, which the comparison with 0 below would let through.
  if (!std::isfinite(totalPixels)) {
    throw Error(
        "The pixel counts of the area-dependent file add up to more than a number can hold: the "
        "classes' shares of the map cannot be computed");
  }
  if (totalPixels == 0) {
    throw Error(
        "The pixel counts of the area-dependent file add up to 0: the classes' shares of the map "
        "cannot be computed");
  }
}

std::string NoPointReachesMessage(std::int32_t iteration, double threshold, bool sampleEmpty,
                                  std::int32_t presenceCount) {
  std::string message = "No presence point of iteration " + NumberText(iteration) +
                        " reaches the sensitivity threshold " + NumberText(threshold);
  if (sampleEmpty) {
    message += presenceCount == 0
                   ? " (the presences file holds no presence point)"
                   : " (the iteration's sample holds no point: the chosen percentage of the presence points "
                     "comes to less than one point)";
  }
  return message;
}

void CrossToFirstPoint(PartialAreaResult& result, Point p2, double t, std::int32_t iteration) {
  const auto [x1, y1] = result.firstPoint;
  const auto [x2, y2] = p2;
  const std::string where = "the curve of iteration " + NumberText(iteration);
  // With P1 = (0.6, 1), p2 = (0.4, 0.9) and t = 0.95 the slope is 0.5, the crossing lies at x =
  // 0.5 and the width is 0.1.
  const double slope = Divide(y1 - y2, x1 - x2, "the slope of " + where);
  const double crossingX = Divide(
      x2 * slope + (t - y2), slope,
      "the x at which " + where + " reaches the sensitivity threshold " + NumberText(t) + " (the curve is flat there)");
  const double width = std::fabs(x1 - crossingX);
  result.crossingX = crossingX;
  // A triangle above t plus the rectangle below it; the random area is the same shape under the
  // line y = x. The example above gives 0.0975 and 0.055.
  result.modelArea = std::fabs(y1 - t) * width / 2 + width * t;
  result.randomArea = width * width / 2 + width * crossingX;
}

void CrossBelowFirstPoint(CrossingCurve& curve, PartialAreaResult& result, std::int64_t c1, double t,
                          std::int32_t iteration) {
  if (t == 0) return;
  const double x1 = result.firstPoint.first;
  Point p2{0, 0};
  if (const auto neighbour = curve.PointOfClass(c1 + 1)) p2 = *neighbour;
  // Equal x would make the divisor of the slope zero, so such a neighbour cannot be passed on to
  // CrossToFirstPoint.
  if (p2.first == x1) {
    const auto leftmost = curve.LeftmostBelow(x1);
    if (!leftmost) {
      result.crossingX = x1;
      return;
    }
    p2 = *leftmost;
  }
  CrossToFirstPoint(result, p2, t, iteration);
}

}  // namespace tallyfold::analysis
