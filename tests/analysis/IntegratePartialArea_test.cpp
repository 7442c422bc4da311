#include "analysis/IntegratePartialArea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/StepTestSupport.h"
#include "support/TestStore.h"

namespace tallyfold::analysis {
namespace {

using testing::ErrorText;
using Curve = std::vector<std::tuple<int, double, double>>;  // (ClassID, XValue, YValue)

// The curve of the worked examples: four classes and the origin row.
const Curve kCurve = {{1, 1, 1}, {2, 0.6, 0.9}, {3, 0.3, 0.7}, {4, 0.1, 0.3}, {5, 0, 0}};

// Sums of a few terms: exact to well below the 15 digits the outputs keep.
constexpr double kTolerance = 1e-14;

class IntegratePartialAreaTest : public testing::StoreTest {
 protected:
  void Store(const Curve& curve, int iteration = 0) {
    state.dbConnection.Execute("DELETE FROM CoordinateTable");
    for (const auto& [classId, x, y] : curve) {
      state.dbConnection.Execute(
          "INSERT INTO CoordinateTable (IterationNo, ClassID, XValue, YValue) VALUES (?, ?, ?, ?)",
          {iteration, classId, store::Param::Exact(x), store::Param::Exact(y)});
    }
    // A rival iteration's rows must not count.
    state.dbConnection.Execute(
        "INSERT INTO CoordinateTable (IterationNo, ClassID, XValue, YValue) VALUES (?, 3, 0.5, 0.99)", {iteration + 1});
    state.dbConnection.Execute("INSERT INTO IterationTable (IterationNo, PointID) VALUES (?, 1)", {iteration});
  }
};

TEST_F(IntegratePartialAreaTest, AreasFromTheCrossingToTheLastPoint) {
  struct Case {
    const char* name;
    Curve curve;
    double t;
    double crossingX;
    Point firstPoint;
    std::vector<Point> walk;
    double modelArea, randomArea;
  };
  const double justAbove07 = std::nextafter(0.7, 1.0);  // its number text reads back as 0.7
  const std::vector<Case> cases = {
      {"t 0.5", kCurve, 0.5, 0.2, {0.3, 0.7}, {{0.6, 0.9}, {1, 1}}, 0.68, 0.48},
      {"t 0", kCurve, 0, 0, {0, 0}, {{0.1, 0.3}, {0.3, 0.7}, {0.6, 0.9}, {1, 1}}, 0.735, 0.5},
      {"t 0.95", kCurve, 0.95, 0.8, {1, 1}, {}, 0.195, 0.18},
      {"t just above y1 after rounding", kCurve, justAbove07, 0.3, {0.3, 0.7}, {{0.6, 0.9}, {1, 1}}, 0.62, 0.455},
      // Rank 3 has no map area row: the chord from the origin to P1.
      {"no row one class up",
       {{1, 1, 1}, {2, 0.5, 0.8}, {4, 0, 0}},
       0.5,
       0.3125,
       {0.5, 0.8},
       {{1, 1}},
       0.571875,
       0.451171875},
      // Class 2 has no map area: P2 is the leftmost row, the origin.
      {"P1 straight above its neighbour",
       {{1, 1, 1}, {2, 0.5, 0.8}, {3, 0.5, 0.2}, {4, 0, 0}},
       0.5,
       0.3125,
       {0.5, 0.8},
       {{1, 1}},
       0.571875,
       0.451171875},
      // Nothing lies left of x1 = 0: the crossing is (0, t), only the walk counts.
      {"nothing left of P1", {{1, 1, 1}, {2, 0, 0.8}, {3, 0, 0}}, 0.5, 0, {0, 0.8}, {{1, 1}}, 0.9, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store(c.curve, 2);
    const PartialAreaResult result = IntegratePartialArea(state.dbConnection, state, 2, c.t);
    EXPECT_EQ(result.threshold, c.t);
    EXPECT_NEAR(result.crossingX, c.crossingX, kTolerance);
    EXPECT_EQ(result.firstPoint, c.firstPoint);
    EXPECT_EQ(result.walkPoints, c.walk);
    EXPECT_NEAR(result.modelArea, c.modelArea, kTolerance);
    EXPECT_NEAR(result.randomArea, c.randomArea, kTolerance);
  }
}

TEST_F(IntegratePartialAreaTest, NoPointReachingTheThresholdFails) {
  Store(kCurve, 3);
  EXPECT_EQ(ErrorText([&] { IntegratePartialArea(state.dbConnection, state, 3, 1.5); }),
            "No presence point of iteration 3 reaches the sensitivity threshold 1.5");

  // An empty sample: too small a percentage, or no presence point at all.
  state.dbConnection.Execute("DELETE FROM IterationTable");
  state.dbConnection.Execute("UPDATE CoordinateTable SET YValue = 0");
  state.presenceCount = 10;
  EXPECT_EQ(ErrorText([&] { IntegratePartialArea(state.dbConnection, state, 3, 0.95); }),
            "No presence point of iteration 3 reaches the sensitivity threshold 0.95 (the iteration's sample "
            "holds no point: the chosen percentage of the presence points comes to less than one point)");
  state.presenceCount = 0;
  EXPECT_EQ(ErrorText([&] { IntegratePartialArea(state.dbConnection, state, 3, 0.95); }),
            "No presence point of iteration 3 reaches the sensitivity threshold 0.95 (the presences file "
            "holds no presence point)");
}

TEST_F(IntegratePartialAreaTest, AFlatSegmentAtTheCrossingFails) {
  // Not a curve the earlier steps give: the leftmost row lies level with P1.
  Store({{1, 0.2, 0.8}, {2, 0.5, 0.8}, {3, 0.5, 0.2}});
  EXPECT_EQ(ErrorText([&] { IntegratePartialArea(state.dbConnection, state, 0, 0.5); }),
            "Division by zero while computing the x at which the curve of iteration 0 reaches the sensitivity "
            "threshold 0.5 (the curve is flat there)");
}

}  // namespace
}  // namespace tallyfold::analysis
