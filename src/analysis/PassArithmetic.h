#pragma once

// The arithmetic of a run that does not depend on where its values are kept:
// the store engine and the memory engine both call these, so that the two give
// the same numbers bit for bit.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "analysis/PartialAreaResult.h"

namespace tallyfold::analysis {

// Running share bound: the shares of a sample add up to 1, past this bound
// the sample is inconsistent and the user is told "stop".
inline constexpr double kShareBound = 1.001;
inline constexpr const char* kShareBoundMessage = "stop";

// The sensitivity at a rank: the share of the pass's sample at or above it,
// one division of two whole numbers, so that 72 of 80 points give exactly 0.9
// and all points exactly 1. A rank no point reaches gets 0 whatever the
// divisor.
inline double Sensitivity(std::int64_t pointsAtOrAbove, double divisor) {
  return pointsAtOrAbove == 0 ? 0.0 : static_cast<double>(pointsAtOrAbove) / divisor;
}

// The divisor of a pass's shares: pass 0 holds every point, the others their
// draws.
inline double ShareDivisor(std::int32_t iteration, std::int32_t presenceCount, std::int32_t sampleSize) {
  return iteration == 0 ? static_cast<double>(presenceCount) : static_cast<double>(sampleSize);
}

// The point a draw picks: floor(r * presenceCount) + 1, the product in double
// precision. r < 1, so the number lies between 1 and presenceCount.
inline std::int32_t DrawnPoint(float r, std::int32_t presenceCount) {
  // The product is not negative, so truncation is the floor.
  return static_cast<std::int32_t>(static_cast<double>(r) * static_cast<double>(presenceCount)) + 1;
}

// The map's pixels at or above each class row. `classIds` and `pixels` are the
// class rows in descending ClassID order, rows of one class in file order;
// atOrAbove[i] gets the running sum over every row whose ClassID is at least
// classIds[i], so rows of one class share one value that counts them all. The
// sum is taken in that order, one addition per row; its last value, the whole
// map, is returned, and the lowest class's share of it is exactly 1.
double PixelsAtOrAbove(std::span<const std::int32_t> classIds, std::span<const double> pixels,
                       std::span<double> atOrAbove);

// The checks of the area axis, with their messages. RequireClassRows: there
// is at least one class row. RequireMapTotal: the pixels add up to a number
// that can divide.
void RequireClassRows(bool any);
void RequireMapTotal(double totalPixels);

// The message of a pass in which no point reaches the threshold; the sample's
// emptiness is named as its cause.
std::string NoPointReachesMessage(std::int32_t iteration, double threshold, bool sampleEmpty,
                                  std::int32_t presenceCount);

// From the point p2 below the threshold next to p1 = result.firstPoint (their
// x differ): the x where the segment between them reaches t, and the first
// trapezoid from there to p1. Sets crossingX, modelArea and randomArea; throws
// Error on a zero slope.
void CrossToFirstPoint(PartialAreaResult& result, Point p2, double t, std::int32_t iteration);

// The curve of one pass as the choice of the point below P1 reads it: the
// store engine asks its statements, the memory engine its arrays.
class CrossingCurve {
 public:
  virtual ~CrossingCurve() = default;
  // The point of class `classId`, when the curve has one.
  virtual std::optional<Point> PointOfClass(std::int64_t classId) = 0;
  // The point of smallest x left of `x` (the highest class among equals, the
  // origin row when it is among them), when there is one.
  virtual std::optional<Point> LeftmostBelow(double x) = 0;
};

// P1 is result.firstPoint, of class c1; for t != 0 the point P2 below the
// threshold next to it and the crossing between them (CrossToFirstPoint).
// P2 is the row one class toward the origin, (0, 0) when there is none. A
// threshold whose number text reads back below itself can leave t just above
// y1; the same neighbour then still brackets the crossing. When P1's class has
// no map area, P2 would lie straight below P1: the leftmost point left of x1
// is taken instead, and when nothing lies left of x1 (x1 is 0) the curve
// meets t on the vertical segment at x1 and the areas start at 0. t == 0
// leaves the result as it is.
void CrossBelowFirstPoint(CrossingCurve& curve, PartialAreaResult& result, std::int64_t c1, double t,
                          std::int32_t iteration);

// One segment of the walk, from (xp, yp) to (xn, yn): each area's term is
// formed first, then added to its sum.
inline void AddSegment(double& modelArea, double& randomArea, double xp, double yp, double xn, double yn) {
  const double dx = std::fabs(xn - xp);
  modelArea += std::fabs(yn - yp) * dx / 2 + dx * yp;
  randomArea += dx * dx / 2 + dx * xp;
}

inline void AddSegment(PartialAreaResult& result, double xp, double yp, double xn, double yn) {
  AddSegment(result.modelArea, result.randomArea, xp, yp, xn, yn);
}

}  // namespace tallyfold::analysis
