/*
 * Checks how a pass gets its sample of presence points: a percentage is turned into a sample size
 * kept in the run context, and the draw then fills IterationTable from PredictedTable. The
 * context's first-pass flag decides whether the draw copies every point or picks that many with
 * replacement. The tests set the flag, the size and the iteration by hand, call the draw and read
 * the rows back in the order they were added.
 */
#include "analysis/IterationSample.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "analysis/RunContext.h"
#include "analysis/StepTestSupport.h"
#include "store/RowAdder.h"
#include "support/TestStore.h"

namespace tallyfold::analysis {
namespace {

using testing::ErrorText;

TEST(ComputeSampleSizeTest, DividesFirstThenMultipliesThenRoundsDown) {
  struct Case {
    double percentage;
    int presenceCount;
    int sampleSize;
  };
  // 29 / 100 * 100 comes to just under 29 in doubles and rounds down to 28, where multiplying
  // first would give 29. Half of one point rounds down to 0.
  const std::vector<Case> cases = {
      {29, 100, 28}, {57, 100, 56}, {58, 50, 28},  {50, 7, 3},    {50, 1, 0},
      {0, 10, 0},    {-10, 10, -1}, {150, 10, 15}, {100, 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.percentage << " % of " << c.presenceCount);
    MainWindowState state;
    state.presenceCount = c.presenceCount;
    RunContext context;
    ComputeSampleSize(state, context, c.percentage);
    EXPECT_EQ(context.sampleSize, c.sampleSize);
  }
}

// 1e9 / 100 * 1000 is 10^10, beyond the largest 32-bit value 2147483647, so the call must fail
// rather than store a cut-off size.
TEST(ComputeSampleSizeTest, ASizeBeyond32BitsFails) {
  MainWindowState state;
  state.presenceCount = 1000;
  RunContext context;
  EXPECT_EQ(ErrorText([&] { ComputeSampleSize(state, context, 1e9); }),
            "The sample size for 1000000000 % of 1000 presence points (10000000000) does not fit a 32-bit "
            "whole number");
}

// Points 1 to 5 in classes 7, 8, 8, 9, 9.
class DrawIterationSampleTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    const int classes[] = {7, 8, 8, 9, 9};
    for (int point = 1; point <= 5; ++point) {
      state.dbConnection.Execute("INSERT INTO PredictedTable (PointID, ClassID) VALUES (?, ?)",
                                 {point, classes[point - 1]});
    }
    state.presenceCount = 5;
    context.random = RandomGenerator(11);
  }
  // (IterationNo, PointID, ClassID) of every sample row, in the order added.
  std::vector<std::vector<int>> Sample() {
    std::vector<std::vector<int>> rows;
    for (auto c =
             state.dbConnection.Query("SELECT IterationNo, PointID, ClassID, Area FROM IterationTable ORDER BY rowid");
         !c.AtEnd(); c.Next()) {
      EXPECT_TRUE(c.IsNull("Area"));
      // Columns count from 1 here, so these are IterationNo, PointID and ClassID.
      rows.push_back({c.Whole(1), c.Whole(2), c.Whole(3)});
    }
    return rows;
  }
  RunContext context;
  // Starts empty; the draw is expected to leave it filled, whether or not it added rows.
  std::optional<store::RowAdder> cursor;
};

TEST_F(DrawIterationSampleTest, TheFirstPassCopiesEveryPointOnce) {
  // Smaller than the 5 points on purpose: the first pass must ignore it. The draw also clears the
  // first-pass flag, so that the next call samples.
  context.sampleSize = 2;
  DrawIterationSample(state.dbConnection, state, context, cursor);
  EXPECT_EQ(Sample(), (std::vector<std::vector<int>>{{0, 1, 7}, {0, 2, 8}, {0, 3, 8}, {0, 4, 9}, {0, 5, 9}}));
  EXPECT_FALSE(context.isFirstPass);
  EXPECT_TRUE(cursor.has_value());
}

TEST_F(DrawIterationSampleTest, ALaterPassDrawsSampleSizePointsWithReplacement) {
  const std::map<int, int> classOf = {{1, 7}, {2, 8}, {3, 8}, {4, 9}, {5, 9}};
  context.isFirstPass = false;
  context.sampleSize = 200;
  state.currentIteration = 4;
  DrawIterationSample(state.dbConnection, state, context, cursor);
  const auto rows = Sample();
  ASSERT_EQ(rows.size(), 200u);
  std::map<int, int> draws;
  for (const auto& row : rows) {
    EXPECT_EQ(row[0], 4);
    ASSERT_TRUE(classOf.count(row[1])) << "point " << row[1];
    EXPECT_EQ(row[2], classOf.at(row[1]));
    ++draws[row[1]];
  }
  // The chance that a given point is missed 200 times is 0.8^200, about 4 * 10^-20.
  EXPECT_EQ(draws.size(), 5u) << "200 draws reach every one of 5 points";

  // The next pass opens its own cursor; a sample size of 0 adds nothing.
  context.sampleSize = 0;
  // Emptied first, so that any row found afterwards must come from the second draw.
  state.dbConnection.Execute("DELETE FROM IterationTable");
  DrawIterationSample(state.dbConnection, state, context, cursor);
  EXPECT_TRUE(Sample().empty());
  EXPECT_TRUE(cursor.has_value());
}

// With a single point the range of the draw shrinks to one number, which shows an error of one at
// either end.
TEST_F(DrawIterationSampleTest, OnePresencePointIsAlwaysDrawn) {
  state.dbConnection.Execute("DELETE FROM PredictedTable WHERE PointID > 1");
  state.presenceCount = 1;
  context.isFirstPass = false;
  context.sampleSize = 20;
  state.currentIteration = 1;
  DrawIterationSample(state.dbConnection, state, context, cursor);
  EXPECT_EQ(Sample(), std::vector<std::vector<int>>(20, {1, 1, 7}));
}

TEST_F(DrawIterationSampleTest, ADrawnPointWithoutARowFails) {
  // presenceCount stays 5 while the rows are gone, so whichever number is drawn finds no class.
  state.dbConnection.Execute("DELETE FROM PredictedTable");
  context.isFirstPass = false;
  context.sampleSize = 3;
  state.currentIteration = 2;
  const std::string text = ErrorText([&] { DrawIterationSample(state.dbConnection, state, context, cursor); });
  // The drawn number depends on the generator, so the text before and after it is checked apart.
  EXPECT_EQ(text.rfind("Iteration 2 drew presence point ", 0), 0u) << text;
  EXPECT_NE(text.find(", which is not among the 5 loaded presence points"), std::string::npos) << text;
  EXPECT_TRUE(Sample().empty());
}

}  // namespace
}  // namespace tallyfold::analysis
