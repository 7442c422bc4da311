/*
 * Checks that AssembleCurve joins the map shares in ThresholdTable with the sensitivities in
 * YAxisTable into CoordinateTable rows for the current iteration. The fixture stores the shares of
 * six classes and sets the last class and the iteration; a test then adds its own sensitivities
 * through YAxis(), runs the step and reads the table back through Curve().
 */
#include "analysis/AssembleCurve.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

#include "analysis/RunContext.h"
#include "support/TestStore.h"

namespace tallyfold::analysis {
namespace {

using Row = std::tuple<int, double, std::optional<double>>;  // (ClassID, XValue, YValue)

class AssembleCurveTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    const double propAreas[] = {1, 0.9, 0.7, 0.45, 0.25, 0.1};
    for (int classId = 0; classId <= 5; ++classId) {
      db().Execute("INSERT INTO ThresholdTable (ClassID, PropArea) VALUES (?, ?)", {classId, propAreas[classId]});
    }
    // Class 5 is the highest rank, so the origin that closes the curve is expected under ClassID
    // 6, one above it.
    context.lastClassId = 5;
    state.currentIteration = 3;
  }
  store::Connection& db() { return state.dbConnection; }
  void YAxis(int classId, double yValue) {
    db().Execute("INSERT INTO YAxisTable (IterationNo, ClassID, YValue) VALUES (3, ?, ?)", {classId, yValue});
  }
  std::vector<Row> Curve() {
    std::vector<Row> rows;
    for (auto c = db().Query("SELECT * FROM CoordinateTable ORDER BY ClassID"); !c.AtEnd(); c.Next()) {
      EXPECT_EQ(c.Whole("IterationNo"), 3);
      rows.emplace_back(c.Whole("ClassID"), c.Real("XValue"),
                        c.IsNull("YValue") ? std::nullopt : std::optional(c.Real("YValue")));
    }
    return rows;
  }
  RunContext context;
};

TEST_F(AssembleCurveTest, OnePointPerAreaClassAndTheOrigin) {
  const double yValues[] = {1, 1, 1, 0.25, 0.25, 0};
  for (int classId = 0; classId <= 5; ++classId) YAxis(classId, yValues[classId]);
  YAxis(9, 0.5);  // a rank without map area adds no point
  // A leftover of iteration 2: Curve() demands iteration 3 of each row it reads, so the step has
  // to clear old rows and not just add its own.
  db().Execute("INSERT INTO CoordinateTable (IterationNo, ClassID, XValue, YValue) VALUES (2, 0, 7, 7)");

  const std::vector<Row> expected = {{0, 1, 1},       {1, 0.9, 1}, {2, 0.7, 1}, {3, 0.45, 0.25},
                                     {4, 0.25, 0.25}, {5, 0.1, 0}, {6, 0, 0}};
  AssembleCurve(state.dbConnection, state, context);
  EXPECT_EQ(Curve(), expected);
  AssembleCurve(state.dbConnection, state, context);
  EXPECT_EQ(Curve(), expected) << "a second assembly leaves the same rows";
}

TEST_F(AssembleCurveTest, AClassWithoutSensitivityKeepsNoYValue) {
  // Class 0 keeps its share of 1 but gets no sensitivity. Its row must still appear, with a null
  // YValue, which makes seven rows with the origin.
  for (int classId = 1; classId <= 5; ++classId) YAxis(classId, 0.5);
  AssembleCurve(state.dbConnection, state, context);
  const auto rows = Curve();
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], (Row{0, 1, std::nullopt}));
}

}  // namespace
}  // namespace tallyfold::analysis
