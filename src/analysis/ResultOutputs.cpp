/*
 * Formats each pass as text and hands it to the run's two output files. A coordinates block is
 * assembled in memory, the crossing first, then the first point and the walk, and is written in
 * one call. A point that cannot be written does not throw while the block is built; the block
 * remembers the failure and the writer raises it. The driver writes a pass's coordinates before
 * its results line, so a failure in the block leaves that pass without a results line.
 */
#include "analysis/ResultOutputs.h"

#include <cmath>
#include <string>

#include "analysis/PartialAreaResult.h"
#include "analysis/RunContext.h"
#include "common/Error.h"
#include "common/NumberForms.h"

namespace tallyfold::analysis {

namespace {

constexpr std::string_view kBlockHeader = "IterationNo, Xcor, Ycor";

}  // namespace

// The driver calls this once, before the passes, so the heading keeps the threshold of that moment
// even if later passes read a changed one.
void WriteResultsHeader(RunContext& context, double threshold) {
  context.resultsFile.WriteLine("IterationNo,AUCatValue " + NumberText(threshold) + ",AUCAt 0.5,Ratio");
}

void CoordinatesBlock::Begin(std::int32_t iteration, std::size_t points) {
  text_.clear();
  // Room made once, not by doubling: a block can be hundreds of megabytes,
  // and each copy and fresh page of a growing one costs as much as its text.
  constexpr std::size_t kBytesAPoint = 44;
  // The 2 is the header's CR LF: 1000 points reserve 25 + 44000 bytes. This is only an estimate,
  // and longer text still fits by growing.
  text_.reserve(kBlockHeader.size() + 2 + points * kBytesAPoint);
  failure_.clear();
  text_ += kBlockHeader;
  text_ += "\r\n";
  // The header counts as a line, so the driver subtracts one to get the number of points.
  lines_ = 1;
  prefix_ = NumberText(iteration);
  prefix_ += ',';
}

void CoordinatesBlock::AddLine(double x, double y) {
  // Checked before any text is added, so the block ends on a complete line. Once failure_ is set,
  // Add ignores the points that follow.
  if (!std::isfinite(x) || !std::isfinite(y)) {
    const std::string iteration = prefix_.substr(0, prefix_.size() - 1);
    failure_ = "A curve point of iteration " + iteration + " is not a pair of finite numbers (x " +
               (std::isfinite(x) ? NumberText(x) : "not finite") + ", y " +
               (std::isfinite(y) ? NumberText(y) : "not finite") + ")";
    return;
  }
  // "pass,x, y ": the y as a separate item, its sign or a blank before it.
  char line[2 * kNumberTextRoom + 8];
  char* end = WriteNumberText(x, line);
  *end++ = ',';
  *end++ = y < 0 ? '-' : ' ';
  // The sign is already out, so only the magnitude follows: in pass 3, x = 12 with y = -2 gives
  // "3,12,-2 ", and with y = 2 "3,12, 2 ".
  end = WriteNumberText(std::fabs(y), end);
  *end++ = ' ';
  *end++ = '\r';
  *end++ = '\n';
  text_ += prefix_;
  text_.append(line, end);
  ++lines_;
}

void CoordinatesBlock::Build(std::int32_t iteration, const PartialAreaResult& result) {
  // The 2 makes room for the crossing and the first point, which come before the walk.
  Begin(iteration, result.walkPoints.size() + 2);
  Add(result.crossingX, result.threshold);
  Add(result.firstPoint.first, result.firstPoint.second);
  for (const Point& point : result.walkPoints) Add(point.first, point.second);
}

void WriteCoordinatesBlock(RunContext& context, bool saveChecked, std::int32_t iteration,
                           const PartialAreaResult& result) {
  if (!saveChecked) return;
  CoordinatesBlock block;
  block.Build(iteration, result);
  WriteCoordinatesBlock(context, saveChecked, iteration, block);
}

void WriteCoordinatesBlock(RunContext& context, bool saveChecked, std::int32_t iteration,
                           const CoordinatesBlock& block) {
  if (!saveChecked) return;
  OutputFile& file = context.coordinatesFile;
  if (!file.IsOpen()) {
    throw Error("Cannot write the coordinates of iteration " + NumberText(iteration) +
                ": the coordinates file is not open, because \"Save Iteration coordinates ?\" was checked "
                "after the run had started");
  }
  file.WriteLines(block.Text(), block.Lines());
  // Raised only after the good lines are handed to the file, so the output shows how far the curve
  // got.
  if (!block.Failure().empty()) throw Error(block.Failure());
}

double WriteResultsLine(RunContext& context, std::int32_t iteration, const PartialAreaResult& result) {
  // Tested even when the engine supplied its own ratio, so a pass without a random area gets no
  // line either way.
  if (result.randomArea == 0) {
    throw Error("Iteration " + NumberText(iteration) +
                " has no area under the random diagonal above the "
                "sensitivity threshold " +
                NumberText(result.threshold) + ", so its ratio cannot be computed");
  }
  // The line is complete, ratio included, before anything is written.
  const double ratio =
      result.ratio ? *result.ratio
                   : Divide(result.modelArea, result.randomArea, "the ratio of iteration " + NumberText(iteration));
  const std::string of = " of iteration " + NumberText(iteration);
  const std::string line = NumberText(iteration) + "," +
                           NumberText(result.modelArea, "The partial area under the curve" + of) + "," +
                           NumberText(result.randomArea, "The partial area under the random diagonal" + of) + "," +
                           NumberText(ratio, "The ratio" + of);
  context.resultsFile.WriteLine(line);
  return ratio;
}

}  // namespace tallyfold::analysis
