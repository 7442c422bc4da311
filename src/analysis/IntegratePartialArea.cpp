#include "analysis/IntegratePartialArea.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "common/Error.h"
#include "analysis/MainWindowState.h"
#include "common/NumberForms.h"

namespace tallyfold::analysis {

namespace {

constexpr const char* kReachingPoints =
    "SELECT * FROM CoordinateTable WHERE IterationNo = ? AND YValue >= ? ORDER BY ClassID DESC";
constexpr const char* kNeighbour = "SELECT * FROM CoordinateTable WHERE IterationNo = ? AND ClassID = ?";
// Ties at the smallest x go to the highest class, the origin row among them,
// so the choice does not depend on the store's row order.
constexpr const char* kLeftmostBelow =
    "SELECT * FROM CoordinateTable WHERE IterationNo = ? AND XValue < ? ORDER BY XValue, ClassID DESC";
constexpr const char* kSampleSize = "SELECT count(*) FROM IterationTable WHERE IterationNo = ?";

Point ReadPoint(const store::Cursor& cursor) { return {cursor.Real("XValue"), cursor.Real("YValue")}; }

[[noreturn]] void NoPointReaches(MainWindowState& state, std::int32_t iteration, double threshold) {
  std::string message = "No presence point of iteration " + NumberText(iteration) +
                        " reaches the sensitivity threshold " + NumberText(threshold);
  store::Cursor sample = state.dbConnection.Query(kSampleSize, {iteration});
  if (!sample.AtEnd() && sample.Real(1) == 0) {
    message += state.presenceCount == 0
                   ? " (the presences file holds no presence point)"
                   : " (the iteration's sample holds no point: the chosen percentage of the presence points "
                     "comes to less than one point)";
  }
  throw Error(message);
}

}  // namespace

PartialAreaResult IntegratePartialArea(MainWindowState& state, std::int32_t iteration,
                                       double threshold) {
  store::Connection& db = state.dbConnection;
  const double t = threshold;
  PartialAreaResult result;
  result.threshold = t;

  store::Cursor points = db.Query(kReachingPoints, {iteration, t});
  if (points.AtEnd()) NoPointReaches(state, iteration, t);
  const auto [x1, y1] = ReadPoint(points);
  result.firstPoint = {x1, y1};

  if (t != 0) {
    // The row one class toward the origin lies below the threshold. A
    // threshold whose number text reads back below itself can leave t just
    // above y1; the same neighbour then still brackets the crossing.
    const std::int64_t c1 = points.Whole("ClassID");
    Point p2{0, 0};
    {
      store::Cursor neighbour = db.Query(kNeighbour, {iteration, c1 + 1});
      if (!neighbour.AtEnd()) p2 = ReadPoint(neighbour);
    }
    bool crossing = true;
    if (p2.first == x1) {
      // P1's class has no map area: P2 would lie straight below P1.
      store::Cursor leftmost = db.Query(kLeftmostBelow, {iteration, x1});
      if (leftmost.AtEnd()) {
        // Nothing lies left of x1 (x1 is 0): the curve meets t on the vertical
        // segment at x1, and the areas start at 0.
        crossing = false;
        result.crossingX = x1;
      } else {
        p2 = ReadPoint(leftmost);
      }
    }
    if (crossing) {
      const auto [x2, y2] = p2;
      const std::string where = "the curve of iteration " + NumberText(iteration);
      const double slope = Divide(y1 - y2, x1 - x2, "the slope of " + where);
      const double crossingX =
          Divide(x2 * slope + (t - y2), slope,
                 "the x at which " + where + " reaches the sensitivity threshold " + NumberText(t) +
                     " (the curve is flat there)");
      const double width = std::fabs(x1 - crossingX);
      result.crossingX = crossingX;
      result.modelArea = std::fabs(y1 - t) * width / 2 + width * t;
      result.randomArea = width * width / 2 + width * crossingX;
    }
  }

  double xp = x1;
  double yp = y1;
  for (points.Next(); !points.AtEnd(); points.Next()) {
    const auto [xn, yn] = ReadPoint(points);
    const double dx = std::fabs(xn - xp);
    result.modelArea += std::fabs(yn - yp) * dx / 2 + dx * yp;
    result.randomArea += dx * dx / 2 + dx * xp;
    result.walkPoints.emplace_back(xn, yn);
    xp = xn;
    yp = yn;
  }
  return result;
}

}  // namespace tallyfold::analysis
