/*
 * Checks the text files and the RatioTable row that the output functions produce for an iteration.
 * The fixture stores a five-point curve for iteration 0, opens a results and a coordinates file in
 * a RunContext and prepares a row adder for the ratios. The threshold test runs that curve through
 * IntegratePartialArea before writing it, while the others fill a PartialAreaResult by hand or
 * leave it at its defaults. Where files are read back they are closed first, and their content is
 * compared byte for byte, with CRLF line ends.
 */
#include "analysis/ResultOutputs.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "analysis/IntegratePartialArea.h"
#include "analysis/PartialAreaResult.h"
#include "analysis/RunContext.h"
#include "analysis/StepTestSupport.h"
#include "analysis/StoreRatios.h"
#include "support/TestStore.h"

namespace tallyfold::analysis {
namespace {

using testing::ErrorText;

class ResultOutputsTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Rows are ClassID, XValue and YValue. As the class number rises, the curve falls from (1, 1)
    // to (0, 0).
    const double curve[][3] = {{1, 1, 1}, {2, 0.6, 0.9}, {3, 0.3, 0.7}, {4, 0.1, 0.3}, {5, 0, 0}};
    for (const auto& row : curve) {
      state.dbConnection.Execute(
          "INSERT INTO CoordinateTable (IterationNo, ClassID, XValue, YValue) VALUES (0, ?, ?, ?)",
          {row[0], row[1], row[2]});
    }
    context.resultsFile.Open(dir / "Ren1.txt");
    context.coordinatesFile.Open(dir / "Coor1.txt");
    // The adder needs the connection that is in place once SetUp runs, which is why the member is
    // an optional filled here.
    ratios.emplace(state.dbConnection.AddRows("RatioTable"));
  }
  void CloseFiles() {
    context.resultsFile.Close();
    context.coordinatesFile.Close();
  }
  std::string Results() { return testing::ReadFile(dir / "Ren1.txt"); }
  std::string Coordinates() { return testing::ReadFile(dir / "Coor1.txt"); }
  RunContext context;
  std::optional<store::RowAdder> ratios;
};

TEST_F(ResultOutputsTest, TheFilesOfIterationZeroForEachThreshold) {
  struct Case {
    double threshold;
    std::string results;
    std::string coordinates;
  };
  // At 0.5 the curve is cut between (0.1, 0.3) and (0.3, 0.7), halfway, so at x 0.2. The
  // trapezoids to the right are 0.06 + 0.24 + 0.38 = 0.68, the diagonal's area is (1 - 0.04) / 2 =
  // 0.48, and the ratio is their quotient. At 0 the cut and the first point are both (0, 0), so
  // that line appears twice. "AUCAt 0.5" stays as it is for every threshold.
  const std::vector<Case> cases = {
      {0.5,
       "IterationNo,AUCatValue 0.5,AUCAt 0.5,Ratio\r\n"
       "0,0.68,0.48,1.41666666666667\r\n",
       "IterationNo, Xcor, Ycor\r\n"
       "0,0.2, 0.5 \r\n"
       "0,0.3, 0.7 \r\n"
       "0,0.6, 0.9 \r\n"
       "0,1, 1 \r\n"},
      {0,
       "IterationNo,AUCatValue 0,AUCAt 0.5,Ratio\r\n"
       "0,0.735,0.5,1.47\r\n",
       "IterationNo, Xcor, Ycor\r\n"
       "0,0, 0 \r\n"
       "0,0, 0 \r\n"
       "0,0.1, 0.3 \r\n"
       "0,0.3, 0.7 \r\n"
       "0,0.6, 0.9 \r\n"
       "0,1, 1 \r\n"},
      {0.95,
       "IterationNo,AUCatValue 0.95,AUCAt 0.5,Ratio\r\n"
       "0,0.195,0.18,1.08333333333333\r\n",
       "IterationNo, Xcor, Ycor\r\n"
       "0,0.8, 0.95 \r\n"
       "0,1, 1 \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    context.resultsFile.Remove();  // the previous case's, or the fixture's
    context.coordinatesFile.Remove();
    context.resultsFile.Open(dir / "Ren1.txt");
    context.coordinatesFile.Open(dir / "Coor1.txt");
    // The cases share one table, so it is emptied for the check below to find this case's row
    // alone.
    state.dbConnection.Execute("DELETE FROM RatioTable");

    WriteResultsHeader(context, c.threshold);
    const PartialAreaResult result = IntegratePartialArea(state.dbConnection, state, 0, c.threshold);
    WriteCoordinatesBlock(context, true, 0, result);
    WriteIterationResult(context, ratios, 0, result);
    CloseFiles();
    EXPECT_EQ(Results(), c.results);
    EXPECT_EQ(Coordinates(), c.coordinates);

    auto row = state.dbConnection.Query("SELECT IterationNo, AUCRatio FROM RatioTable");
    EXPECT_EQ(row.Whole(1), 0);
    EXPECT_EQ(row.Real(2), result.modelArea / result.randomArea) << "the exact quotient, not its text";
    row.Next();
    EXPECT_TRUE(row.AtEnd());
  }
}

// Each block starts with its own header line, and the clear flag leaves no trace of iteration 8.
// The first data line pairs crossingX with the threshold as its y, here 0.25 and 0.5.
TEST_F(ResultOutputsTest, BlocksFollowEachOtherAndAClearBoxWritesNone) {
  PartialAreaResult result;
  result.threshold = 0.5;
  result.crossingX = 0.25;
  result.firstPoint = {0.5, 0.75};
  result.modelArea = 1;
  result.randomArea = 3;
  WriteCoordinatesBlock(context, true, 7, result);
  WriteCoordinatesBlock(context, false, 8, result);
  result.walkPoints = {{1, 1}};
  WriteCoordinatesBlock(context, true, 9, result);
  WriteIterationResult(context, ratios, 7, result);
  CloseFiles();
  EXPECT_EQ(Coordinates(),
            "IterationNo, Xcor, Ycor\r\n7,0.25, 0.5 \r\n7,0.5, 0.75 \r\n"
            "IterationNo, Xcor, Ycor\r\n9,0.25, 0.5 \r\n9,0.5, 0.75 \r\n9,1, 1 \r\n");
  EXPECT_EQ(Results(), "7,1,3,0.333333333333333\r\n");
}

// The lines before a point without a number text are written, then the
// block fails; negative and tiny values keep their sign and exponent forms.
TEST_F(ResultOutputsTest, ABlockStopsAtAPointThatIsNotFinite) {
  PartialAreaResult result;
  result.threshold = 0.5;
  result.crossingX = -0.0;
  // A y of zero or more has a space before it, and the minus sign takes that place: ", 0.5 " but
  // ",-2.5 ". The negative zero of crossingX is written as plain 0.
  result.firstPoint = {1e-20, -2.5};
  result.walkPoints = {{0.125, 1}, {std::numeric_limits<double>::infinity(), 1}, {1, 1}};
  EXPECT_EQ(ErrorText([&] { WriteCoordinatesBlock(context, true, 12, result); }),
            "A curve point of iteration 12 is not a pair of finite numbers (x not finite, y 1)");
  CloseFiles();
  EXPECT_EQ(Coordinates(), "IterationNo, Xcor, Ycor\r\n12,0, 0.5 \r\n12,1E-20,-2.5 \r\n12,0.125, 1 \r\n");
}

// With the cut at x 1 nothing of the diagonal is left to divide by. The error must come before the
// line and the row are written, so the file ends at its header and the table stays empty.
TEST_F(ResultOutputsTest, ARandomAreaOfZeroWritesNothing) {
  WriteResultsHeader(context, 1);
  PartialAreaResult result;
  result.threshold = 1;
  result.crossingX = 1;
  result.firstPoint = {1, 1};
  EXPECT_EQ(ErrorText([&] { WriteIterationResult(context, ratios, 4, result); }),
            "Iteration 4 has no area under the random diagonal above the sensitivity threshold 1, so its "
            "ratio cannot be computed");
  CloseFiles();
  EXPECT_EQ(Results(), "IterationNo,AUCatValue 1,AUCAt 0.5,Ratio\r\n");
  EXPECT_EQ(Count("SELECT count(*) FROM RatioTable"), 0);
}

TEST_F(ResultOutputsTest, ABlockWithoutAnOpenCoordinatesFileFails) {
  context.coordinatesFile.Close();
  RunContext unopened;
  EXPECT_EQ(ErrorText([&] { WriteCoordinatesBlock(unopened, true, 2, PartialAreaResult{}); }),
            "Cannot write the coordinates of iteration 2: the coordinates file is not open, because \"Save "
            "Iteration coordinates ?\" was checked after the run had started");
  // The same context without an open file is no error when the flag is clear, since nothing is to
  // be written.
  EXPECT_EQ(ErrorText([&] { WriteCoordinatesBlock(unopened, false, 2, PartialAreaResult{}); }), "no error");
}

}  // namespace
}  // namespace tallyfold::analysis
