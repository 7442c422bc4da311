/*
 * Checks how BuildSensitivityAxis counts the sampled points of one iteration per class and writes,
 * from the highest rank down, the share of points at or above each rank. Sample() fills
 * IterationTable, the step adds rows to YAxisTable and the class's own share to the Area column,
 * and YAxis() and Area() read them back. The divisor and the range of ranks come from the state
 * and the context, so a test has to set them before the call.
 */
#include "analysis/BuildSensitivityAxis.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "analysis/RunContext.h"
#include "support/RecordingHost.h"
#include "support/TestStore.h"

namespace tallyfold::analysis {
namespace {

using Rows = std::vector<std::pair<int, double>>;  // (ClassID, YValue) in the order added

class BuildSensitivityAxisTest : public testing::StoreTest {
 protected:
  void Sample(int iteration, const std::vector<int>& classes) {
    int point = 1;
    for (int classId : classes) {
      state.dbConnection.Execute("INSERT INTO IterationTable (IterationNo, PointID, ClassID) VALUES (?, ?, ?)",
                                 {iteration, point++, classId});
    }
  }
  // Reading by rowid keeps the order of insertion, so the expected rows also fix that the step
  // works from the highest rank down.
  Rows YAxis(int iteration) {
    Rows rows;
    for (auto c = state.dbConnection.Query("SELECT IterationNo, ClassID, YValue FROM YAxisTable ORDER BY rowid");
         !c.AtEnd(); c.Next()) {
      EXPECT_EQ(c.Whole(1), iteration);
      rows.emplace_back(c.Whole(2), c.Real(3));
    }
    return rows;
  }
  // Reads the first distinct value; the tests call it for classes that have sampled points.
  double Area(int classId) {
    auto c = state.dbConnection.Query("SELECT DISTINCT Area FROM IterationTable WHERE ClassID = ?", {classId});
    return c.Real(1);
  }
  RunContext context;
  testing::RecordingHost host;
};

TEST_F(BuildSensitivityAxisTest, OneRowPerRankWithTheShareAtOrAboveIt) {
  struct Case {
    const char* name;
    int iteration, presenceCount, sampleSize, first, last;
    std::vector<int> sample;
    Rows rows;
  };
  // In the sample {4, 2, 2, 2} with a divisor of 4, rank 4 has 1/4 = 0.25, rank 3 has no point and
  // repeats 0.25, and rank 2 reaches (1 + 3)/4 = 1. A sampled class below the lowest rank still
  // gets a row; one above the highest rank gets none, but its points count in the ranks below.
  const std::vector<Case> cases = {
      {"iteration 3 of ranks 0 to 5",
       3,
       99,
       4,
       0,
       5,
       {4, 2, 2, 2},
       {{5, 0}, {4, 0.25}, {3, 0.25}, {2, 1}, {1, 1}, {0, 1}}},
      {"iteration 0 divides by presenceCount",
       0,
       4,
       99,
       0,
       5,
       {4, 2, 2, 2},
       {{5, 0}, {4, 0.25}, {3, 0.25}, {2, 1}, {1, 1}, {0, 1}}},
      {"lowest rank 1", 3, 99, 4, 1, 5, {4, 2, 2, 2}, {{5, 0}, {4, 0.25}, {3, 0.25}, {2, 1}, {1, 1}}},
      {"the lowest sampled class is the lowest rank", 3, 99, 4, 2, 4, {4, 2, 2, 2}, {{4, 0.25}, {3, 0.25}, {2, 1}}},
      {"a sampled class below the lowest rank", 3, 99, 4, 3, 5, {4, 2, 2, 2}, {{5, 0}, {4, 0.25}, {3, 0.25}, {2, 1}}},
      {"a sampled class above the highest rank", 3, 99, 4, 0, 3, {4, 2, 2, 2}, {{3, 0.25}, {2, 1}, {1, 1}, {0, 1}}},
      {"three thirds are whole counts over the divisor",
       1,
       99,
       3,
       0,
       2,
       {2, 1, 0},
       {{2, 1.0 / 3}, {1, 2.0 / 3}, {0, 1}}},
      {"an empty sample reaches no rank", 2, 99, 0, 0, 2, {}, {{2, 0}, {1, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.dbConnection.Execute("DELETE FROM IterationTable");
    state.dbConnection.Execute("DELETE FROM YAxisTable");
    Sample(c.iteration, c.sample);
    state.currentIteration = c.iteration;
    // In each case the count that must not be used is 99, so dividing by the wrong one changes the
    // shares.
    state.presenceCount = c.presenceCount;
    context.sampleSize = c.sampleSize;
    context.firstClassId = c.first;
    context.lastClassId = c.last;
    BuildSensitivityAxis(state.dbConnection, state, context, host);
    EXPECT_EQ(YAxis(c.iteration), c.rows);
    EXPECT_TRUE(host.messages.empty());
  }
}

TEST_F(BuildSensitivityAxisTest, TheDivisorFollowsTheIterationNumber) {
  // Iteration 0 divides by presenceCount: 2/10 = 0.2 and 8/10 = 0.8. The sample size of 5 would
  // give 0.4 and 1.6.
  Sample(0, {1, 1, 2, 2, 2, 2, 2, 2, 2, 2});
  state.presenceCount = 10;
  context.sampleSize = 5;
  context.lastClassId = 2;
  BuildSensitivityAxis(state.dbConnection, state, context, host);
  EXPECT_EQ(Area(1), 0.2);
  EXPECT_EQ(Area(2), 0.8);

  state.dbConnection.Execute("DELETE FROM IterationTable");
  state.dbConnection.Execute("DELETE FROM YAxisTable");
  // From iteration 1 on the divisor is the sample size: 2/5 = 0.4 and 3/5 = 0.6, though
  // presenceCount is still 10.
  Sample(1, {1, 1, 2, 2, 2});
  state.currentIteration = 1;
  BuildSensitivityAxis(state.dbConnection, state, context, host);
  EXPECT_EQ(Area(1), 0.4);
  EXPECT_EQ(Area(2), 0.6);
}

TEST_F(BuildSensitivityAxisTest, StopIsShownAfterEveryRowOnceTheSharesPass1001) {
  // Four points counted against a sample size of 2: running shares 0.5, 1, 1.5, 2.
  Sample(1, {4, 3, 2, 1});
  state.currentIteration = 1;
  context.sampleSize = 2;
  context.lastClassId = 4;
  BuildSensitivityAxis(state.dbConnection, state, context, host);
  EXPECT_EQ(host.messages, (std::vector<std::string>{"stop", "stop"}));
  // Three rows end above 1.001 but two boxes are expected: rank 0 has no points, and its row just
  // repeats the 2.
  EXPECT_EQ(YAxis(1), (Rows{{4, 0.5}, {3, 1}, {2, 1.5}, {1, 2}, {0, 2}}));
}

TEST_F(BuildSensitivityAxisTest, AShareOfExactly1001ShowsNoBox) {
  // 1001 points over a sample size of 1000 give 1.001, the limit itself, and no box; 1002 give
  // 1.002 and one box.
  for (const auto& [points, boxes] : std::vector<std::pair<int, std::size_t>>{{1001, 0}, {1002, 1}}) {
    SCOPED_TRACE(points);
    state.dbConnection.Execute("DELETE FROM IterationTable");
    state.dbConnection.Execute("DELETE FROM YAxisTable");
    // The host serves both rounds, so its messages are cleared to count one round's boxes.
    host.messages.clear();
    Sample(1, std::vector<int>(points, 0));
    state.currentIteration = 1;
    context.sampleSize = 1000;
    BuildSensitivityAxis(state.dbConnection, state, context, host);
    EXPECT_EQ(host.messages.size(), boxes);
  }
}

}  // namespace
}  // namespace tallyfold::analysis
