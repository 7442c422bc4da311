/*
 * Checks that RenumberClasses fills ClassID in both input tables with the dense rank of
 * OldClassID, counted over the two tables together. The tests put rows in by SQL, run the
 * numbering and read the ranks back in row order, and the row count of TempTable shows the working
 * list it builds on the way. A failure shows in the run flag and one host message, with no rank
 * set and no transaction left open.
 */
#include "import/RenumberClasses.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/RecordingHost.h"
#include "support/TestStore.h"

namespace tallyfold::importer {
namespace {

using testing::RecordingHost;
using testing::StoreTest;

using Values = std::vector<std::int32_t>;

class RenumberClassesTest : public StoreTest {
 protected:
  // The input tables as the import leaves them: classes with their cell
  // counts, points numbered from 1.
  void Fill(const Values& classes, const Values& points) {
    // Both tables are emptied first, so the cases of a test can share one store.
    auto& db = state.dbConnection;
    db.Execute("DELETE FROM ThresholdTable");
    db.Execute("DELETE FROM PredictedTable");
    for (const std::int32_t value : classes) {
      // ClassID is not given, so it stays NULL until the numbering sets it.
      db.Execute("INSERT INTO ThresholdTable (OldClassID, NoOfPixel) VALUES (?, 100)", {value});
    }
    std::int32_t pointId = 1;
    for (const std::int32_t value : points) {
      db.Execute("INSERT INTO PredictedTable (PointID, OldClassID) VALUES (?, ?)", {pointId++, value});
    }
  }

  // ClassID of every row in the order it was added; -1 for a row without one.
  Values Ranks(const std::string& table) {
    Values ranks;
    auto cursor = state.dbConnection.Query("SELECT ClassID FROM " + table + " ORDER BY rowid");
    // Ranks start at 0, so -1 cannot be mistaken for one.
    for (; !cursor.AtEnd(); cursor.Next()) ranks.push_back(cursor.IsNull(1) ? -1 : cursor.Whole(1));
    return ranks;
  }

  RecordingHost host;
};

TEST_F(RenumberClassesTest, RanksAreDenseOverBothTables) {
  struct Case {
    const char* name;
    Values classes, points;
    Values classRanks, pointRanks;
    long long tempRows;
  };
  // In these cases TempTable holds the distinct class values, one row per point, and one added row
  // unless the lowest value is 0. Classes 4, 4, 9 with the point 9 give 2 + 1 + 1 = 4 rows;
  // classes 0, 12, 30, 47 with five points give 4 + 5 = 9.
  const std::vector<Case> cases = {
      // The presence value 33 takes rank 3, leaving a gap among the classes.
      {"a class 0", {0, 12, 30, 47}, {30, 47, 47, 12, 33}, {0, 1, 2, 4}, {2, 4, 4, 1, 3}, 9},
      {"no class 0", {5, 8}, {8, 9}, {1, 2}, {2, 3}, 5},
      {"only class 0", {0}, {0, 0}, {0}, {0, 0}, 3},
      {"a class without points", {1, 2, 3}, {2}, {1, 2, 3}, {2}, 5},
      {"repeated class values", {4, 4, 9}, {9}, {1, 1, 2}, {2}, 4},
      // 0 keeps rank 0 only when it is the lowest value.
      {"negative values", {-5, 0, 3}, {-5, -7}, {2, 3, 4}, {2, 1}, 6},
      {"no points", {6, 2}, {}, {2, 1}, {}, 3},
      {"no classes", {}, {0, 7}, {}, {0, 1}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill(c.classes, c.points);
    RenumberClasses(state.dbConnection, state, host);
    EXPECT_FALSE(state.runFailed);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(Ranks("ThresholdTable"), c.classRanks);
    EXPECT_EQ(Ranks("PredictedTable"), c.pointRanks);
    EXPECT_EQ(Count("SELECT count(*) FROM TempTable"), c.tempRows);
  }
}

TEST_F(RenumberClassesTest, TheAddedRowHoldsNoValueAndRankZero) {
  Fill({5, 8}, {8, 9});
  RenumberClasses(state.dbConnection, state, host);
  // The lowest value here is 5, so the added row takes rank 0 and the real values start at 1.
  EXPECT_EQ(Count("SELECT count(*) FROM TempTable WHERE OldClassID IS NULL AND NewClassID = 0"), 1);
}

TEST_F(RenumberClassesTest, TheSameInputsTwiceGiveTheSameRanks) {
  Fill({0, 12, 30, 47}, {30, 47, 47, 12, 33});
  RenumberClasses(state.dbConnection, state, host);
  // The second run has to empty TempTable and rank the old values again. Rows left from the first
  // run would double the count of 9.
  RenumberClasses(state.dbConnection, state, host);
  EXPECT_FALSE(state.runFailed);
  EXPECT_EQ(Ranks("ThresholdTable"), (Values{0, 1, 2, 4}));
  EXPECT_EQ(Ranks("PredictedTable"), (Values{2, 4, 4, 1, 3}));
  EXPECT_EQ(Count("SELECT count(*) FROM TempTable"), 9);
}

TEST_F(RenumberClassesTest, FailuresLeaveTheRanksUnsetAndSayWhy) {
  struct Case {
    const char* name;
    const char* breakStore;
    std::string message;
  };
  // Dropping TempTable lasts for the rest of the test, so that case has to stay last: a case after
  // it would meet the same missing table.
  const std::vector<Case> cases = {
      {"both tables empty", nullptr,
       "Numbering the classes failed: Both input files have no data lines: there are no classes to number."},
      {"store refuses a statement", "DROP TABLE TempTable",
       "Numbering the classes failed: The working store could not run \"DELETE FROM TempTable\": "
       "no such table: TempTable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill({}, {});
    if (c.breakStore != nullptr) {
      // Gives each table a row, so that the loops at the end have ranks to look at; with both
      // tables empty they check nothing.
      Fill({1}, {1});
      state.dbConnection.Execute(c.breakStore);
    }
    state.runFailed = false;
    host.messages.clear();
    RenumberClasses(state.dbConnection, state, host);
    EXPECT_FALSE(state.dbConnection.InTransaction());
    EXPECT_TRUE(state.runFailed);
    EXPECT_EQ(host.messages, std::vector<std::string>{c.message});
    for (const std::int32_t rank : Ranks("ThresholdTable")) EXPECT_EQ(rank, -1);
    for (const std::int32_t rank : Ranks("PredictedTable")) EXPECT_EQ(rank, -1);
  }
}

}  // namespace
}  // namespace tallyfold::importer
