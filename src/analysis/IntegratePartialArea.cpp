#include "analysis/IntegratePartialArea.h"

#include <cstdint>
#include <string>

#include "analysis/MainWindowState.h"
#include "analysis/PassArithmetic.h"
#include "common/Error.h"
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
  store::Cursor sample = state.dbConnection.Query(kSampleSize, {iteration});
  const bool sampleEmpty = !sample.AtEnd() && sample.Real(1) == 0;
  throw Error(NoPointReachesMessage(iteration, threshold, sampleEmpty, state.presenceCount));
}

}  // namespace

PartialAreaResult IntegratePartialArea(MainWindowState& state, std::int32_t iteration, double threshold) {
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
    if (crossing) CrossToFirstPoint(result, p2, t, iteration);
  }

  double xp = x1;
  double yp = y1;
  for (points.Next(); !points.AtEnd(); points.Next()) {
    const auto [xn, yn] = ReadPoint(points);
    AddSegment(result, xp, yp, xn, yn);
    result.walkPoints.emplace_back(xn, yn);
    xp = xn;
    yp = yn;
  }
  return result;
}

}  // namespace tallyfold::analysis
