/*
 * Checks that ReadBootstrapCurves turns a coordinates file into one list of points per bootstrap
 * pass, and that its errors name the file and the cause. Each test writes its file into a
 * temporary folder of its own.
 */
#include "analysis/CoordinatesFile.h"

#include <gtest/gtest.h>

#include <string>

#include "common/Error.h"
#include "support/TestStore.h"

namespace tallyfold::analysis {
namespace {

// Three blocks as a run writes them; pass 2's block ends the file without a
// last line end.
constexpr const char* kThreePasses =
    "IterationNo, Xcor, Ycor\r\n0,0.2, 0.5 \r\n0,0.3, 0.7 \r\n0,1, 1 \r\n"
    "IterationNo, Xcor, Ycor\r\n1,0.25, 0.5 \r\n1,1, 1 \r\n"
    "IterationNo, Xcor, Ycor\r\n2,1E-05, 0.5 \r\n2,0.5, 0.75 \r\n2,1, 1 ";

TEST(CoordinatesFileTest, ReadsTheBootstrapPassesCurvesUpToTheLimit) {
  testing::TempDir dir;
  testing::WriteFile(dir / "c.csv", kThreePasses);
  const auto curves = ReadBootstrapCurves(dir / "c.csv", 10);
  // Pass 0 is not a bootstrap pass, so three blocks give two curves, and the first one returned is
  // pass 1.
  ASSERT_EQ(curves.size(), 2u);
  EXPECT_EQ(curves[0], (std::vector<Point>{{0.25, 0.5}, {1, 1}}));
  EXPECT_EQ(curves[1], (std::vector<Point>{{1e-5, 0.5}, {0.5, 0.75}, {1, 1}}));
  // The limit cuts the number of curves: 1 keeps pass 1 alone, and 0 gives an empty list without
  // an error.
  EXPECT_EQ(ReadBootstrapCurves(dir / "c.csv", 1).size(), 1u);
  EXPECT_TRUE(ReadBootstrapCurves(dir / "c.csv", 0).empty());
}

TEST(CoordinatesFileTest, ABrokenLineOrAMissingFileFailsNamingIt) {
  testing::TempDir dir;
  testing::WriteFile(dir / "c.csv", "IterationNo, Xcor, Ycor\r\n1,0.25, 0.5 \r\n1,0.5\r\n");
  for (const auto& [name, expected] :
       {std::pair{"c.csv", "line 3 is not a point line"}, std::pair{"none.csv", "No such file"}}) {
    try {
      ReadBootstrapCurves(dir / name, 10);
      // Reached when nothing was thrown; without it a silent success would pass.
      ADD_FAILURE() << name;
    } catch (const Error& failure) {
      EXPECT_NE(std::string(failure.what()).find(expected), std::string::npos) << failure.what();
      EXPECT_NE(std::string(failure.what()).find(name), std::string::npos) << failure.what();
    }
  }
}

}  // namespace
}  // namespace tallyfold::analysis
