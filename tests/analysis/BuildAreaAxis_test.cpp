/*
 * Checks how BuildAreaAxis turns pixel counts into two shares per row of ThresholdTable: the row's
 * own part of the map, and the part covered by its class and the higher ones. Fill() writes the
 * counts, the step updates the rows in place, and Areas() reads them back in insertion order. The
 * step also reports the lowest and highest class in the context, and it fails with a fixed message
 * when no axis can be computed.
 */
#include "analysis/BuildAreaAxis.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "analysis/RunContext.h"
#include "analysis/StepTestSupport.h"
#include "support/TestStore.h"

namespace tallyfold::analysis {
namespace {

using testing::ErrorText;

// One row to insert; an empty classId is stored as null, which the failure test uses for a class
// without a rank.
struct ClassRow {
  std::optional<int> classId;
  double pixels;
};

class BuildAreaAxisTest : public testing::StoreTest {
 protected:
  void Fill(const std::vector<ClassRow>& rows) {
    for (const ClassRow& row : rows) {
      state.dbConnection.Execute("INSERT INTO ThresholdTable (NoOfPixel, ClassID) VALUES (?, ?)",
                                 {row.pixels, row.classId ? store::Param(*row.classId) : nullptr});
    }
  }
  // (ClassArea, PropArea) of every row, in insertion order.
  std::vector<std::pair<double, double>> Areas() {
    std::vector<std::pair<double, double>> areas;
    for (auto c = state.dbConnection.Query("SELECT ClassArea, PropArea FROM ThresholdTable ORDER BY rowid"); !c.AtEnd();
         c.Next()) {
      // Columns are counted from 1 here, in the order of the SELECT list.
      areas.emplace_back(c.Real(1), c.Real(2));
    }
    return areas;
  }
  RunContext context;
};

TEST_F(BuildAreaAxisTest, SharesAndCumulativeSharesPerClass) {
  struct Case {
    const char* name;
    std::vector<ClassRow> rows;
    std::vector<std::pair<double, double>> areas;
    int first, last;
  };
  // With 50, 30 and 20 pixels the total is 100. Class 2 has 30/100 = 0.3 of its own, and (30 +
  // 20)/100 = 0.5 together with class 3. Rows that share a class keep their own ClassArea but get
  // the same PropArea: two rows of 25 in class 2 both give 0.5.
  const std::vector<Case> cases = {
      {"50/30/20 pixels", {{1, 50}, {2, 30}, {3, 20}}, {{0.5, 1}, {0.3, 0.5}, {0.2, 0.2}}, 1, 3},
      {"rows out of class order", {{3, 20}, {1, 50}, {2, 30}}, {{0.2, 0.2}, {0.5, 1}, {0.3, 0.5}}, 1, 3},
      {"one class", {{4, 7}}, {{1, 1}}, 4, 4},
      {"a highest class without pixels", {{0, 60}, {1, 40}, {2, 0}}, {{0.6, 1}, {0.4, 0.4}, {0, 0}}, 0, 2},
      {"two rows of one class", {{1, 50}, {2, 25}, {2, 25}}, {{0.5, 1}, {0.25, 0.5}, {0.25, 0.5}}, 1, 2},
      // Added from the highest class down, the total is 0.6, not the
      // 0.6000000000000001 of file order, and the lowest share is 1.
      {"fractional counts",
       {{1, 0.1}, {2, 0.2}, {3, 0.3}},
       {{0.1 / 0.6, 1}, {0.2 / 0.6, 0.5 / 0.6}, {0.3 / 0.6, 0.3 / 0.6}},
       1,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one store, so rows left by the previous case would enter this one's total.
    state.dbConnection.Execute("DELETE FROM ThresholdTable");
    Fill(c.rows);
    BuildAreaAxis(state.dbConnection, context);
    const auto areas = Areas();
    ASSERT_EQ(areas.size(), c.areas.size());
    for (std::size_t i = 0; i < areas.size(); ++i) {
      // The comparison is exact, without a tolerance, so a change in the order of the additions
      // can fail the fractional case.
      EXPECT_EQ(areas[i].first, c.areas[i].first) << "ClassArea of row " << i;
      EXPECT_EQ(areas[i].second, c.areas[i].second) << "PropArea of row " << i;
    }
    EXPECT_EQ(context.firstClassId, c.first);
    EXPECT_EQ(context.lastClassId, c.last);
  }
}

TEST_F(BuildAreaAxisTest, InputsWithoutAnAreaAxisFail) {
  EXPECT_EQ(ErrorText([&] { BuildAreaAxis(state.dbConnection, context); }),
            "The area-dependent file holds no class lines: there is no map area to divide");

  Fill({{1, 0}, {2, 0}});
  EXPECT_EQ(ErrorText([&] { BuildAreaAxis(state.dbConnection, context); }),
            "The pixel counts of the area-dependent file add up to 0: the classes' shares of the map cannot "
            "be computed");

  state.dbConnection.Execute("DELETE FROM ThresholdTable");
  // Both counts are finite, but their sum of 2e308 exceeds the largest double, about 1.8e308, and
  // becomes infinite.
  Fill({{1, 1e308}, {2, 1e308}});
  EXPECT_EQ(ErrorText([&] { BuildAreaAxis(state.dbConnection, context); }),
            "The pixel counts of the area-dependent file add up to more than a number can hold: the "
            "classes' shares of the map cannot be computed");

  state.dbConnection.Execute("DELETE FROM ThresholdTable");
  Fill({{1, 5}, {std::nullopt, 5}});
  EXPECT_EQ(ErrorText([&] { BuildAreaAxis(state.dbConnection, context); }),
            "A class of the area-dependent file has no class rank (ClassID holds no value)");
}

}  // namespace
}  // namespace tallyfold::analysis
