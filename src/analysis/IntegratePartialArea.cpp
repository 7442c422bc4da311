/*
 * Integrates one pass's curve over a single open cursor on the pass's rows that reach the
 * threshold. The first row becomes the first point, CrossBelowFirstPoint looks below it through a
 * small adapter that queries the store on request, and the remaining rows are then added segment
 * by segment to the same result. When the cursor starts empty, a second query on the sample table
 * only serves to word the error.
 */
#include "analysis/IntegratePartialArea.h"

#include <cstdint>
#include <optional>
#include <string>

#include "analysis/MainWindowState.h"
#include "analysis/PassArithmetic.h"
#include "common/Error.h"
#include "common/NumberForms.h"
#include "store/Connection.h"

namespace tallyfold::analysis {

namespace {

// The descending class order makes the first row the highest class that reaches the threshold, and
// the walk relies on the same order for its segments.
constexpr const char* kReachingPoints =
    "SELECT * FROM CoordinateTable WHERE IterationNo = ? AND YValue >= ? ORDER BY ClassID DESC";
constexpr const char* kNeighbour = "SELECT * FROM CoordinateTable WHERE IterationNo = ? AND ClassID = ?";
// Ties at the smallest x go to the highest class, the origin row among them,
// so the choice does not depend on the store's row order.
constexpr const char* kLeftmostBelow =
    "SELECT * FROM CoordinateTable WHERE IterationNo = ? AND XValue < ? ORDER BY XValue, ClassID DESC";
constexpr const char* kSampleSize = "SELECT count(*) FROM IterationTable WHERE IterationNo = ?";

Point ReadPoint(const store::Cursor& cursor) { return {cursor.Real("XValue"), cursor.Real("YValue")}; }

// The pass's rows of CoordinateTable, through the statements.
class StoreCrossingCurve : public CrossingCurve {
 public:
  StoreCrossingCurve(store::Connection& db, std::int32_t iteration) : db_(db), iteration_(iteration) {}

  std::optional<Point> PointOfClass(std::int64_t classId) override {
    store::Cursor neighbour = db_.Query(kNeighbour, {iteration_, classId});
    if (neighbour.AtEnd()) return std::nullopt;
    return ReadPoint(neighbour);
  }

  std::optional<Point> LeftmostBelow(double x) override {
    store::Cursor leftmost = db_.Query(kLeftmostBelow, {iteration_, x});
    if (leftmost.AtEnd()) return std::nullopt;
    return ReadPoint(leftmost);
  }

 private:
  store::Connection& db_;
  std::int32_t iteration_;
};

[[noreturn]] void NoPointReaches(store::Connection& db, const MainWindowState& state, std::int32_t iteration,
                                 double threshold) {
  store::Cursor sample = db.Query(kSampleSize, {iteration});
  // The count is the only column, so it is read by position, counted from 1.
  const bool sampleEmpty = !sample.AtEnd() && sample.Real(1) == 0;
  throw Error(NoPointReachesMessage(iteration, threshold, sampleEmpty, state.presenceCount));
}

}  // namespace

PartialAreaResult IntegratePartialArea(store::Connection& db, const MainWindowState& state, std::int32_t iteration,
                                       double threshold) {
  const double t = threshold;
  PartialAreaResult result;
  result.threshold = t;

  store::Cursor points = db.Query(kReachingPoints, {iteration, t});
  if (points.AtEnd()) NoPointReaches(db, state, iteration, t);
  const auto [x1, y1] = ReadPoint(points);
  result.firstPoint = {x1, y1};

  StoreCrossingCurve curve(db, iteration);
  // Must come before the cursor moves: the class passed here is that of the first row.
  CrossBelowFirstPoint(curve, result, points.Whole("ClassID"), t, iteration);

  double xp = x1;
  double yp = y1;
  // Starts at the second row, since the first is already the segment's left end. Rows (0.2, 0.96),
  // (0.5, 0.98), (1, 1) give two segments and two walk points; a lone row gives none.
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
