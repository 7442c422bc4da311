#pragma once

// The writers of a run's result files: the results file (header, one line per
// pass) and the coordinates file (one block per pass); RatioTable's rows are
// the store engine's (StoreRatios.h). Every failure throws Error.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tallyfold::analysis {

struct PartialAreaResult;
struct RunContext;

// "IterationNo,AUCatValue <threshold>,AUCAt 0.5,Ratio".
void WriteResultsHeader(RunContext& context, double threshold);

// A pass's coordinates block as text: the header line, then one line per
// point, "pass,x, y " ended by CR LF. Built on whichever thread computes the
// pass, so that the writer only appends it.
class CoordinatesBlock {
 public:
  // Empties the text and starts the block of `iteration` with its header,
  // with room for about `points` point lines.
  void Begin(std::int32_t iteration, std::size_t points = 0);
  // A point that is not a pair of finite numbers has no text: the block ends
  // before it, and writing the block fails once the lines before it are out.
  void Add(double x, double y) {
    if (failure_.empty()) AddLine(x, y);
  }
  // The whole block of a computed pass.
  void Build(std::int32_t iteration, const PartialAreaResult& result);

  std::string_view Text() const { return text_; }
  std::int64_t Lines() const { return lines_; }
  const std::string& Failure() const { return failure_; }

 private:
  void AddLine(double x, double y);

  std::string text_;
  std::string prefix_;  // "pass,"
  std::int64_t lines_ = 0;
  std::string failure_;
};

// The pass's block when saveChecked; nothing otherwise. Fails when the
// coordinates file is not open.
void WriteCoordinatesBlock(RunContext& context, bool saveChecked, std::int32_t iteration,
                           const PartialAreaResult& result);
// The same with the block already built.
void WriteCoordinatesBlock(RunContext& context, bool saveChecked, std::int32_t iteration,
                           const CoordinatesBlock& block);

// The results line; returns the ratio it holds. A randomArea of 0 fails
// before the line is written.
double WriteResultsLine(RunContext& context, std::int32_t iteration, const PartialAreaResult& result);

}  // namespace tallyfold::analysis
