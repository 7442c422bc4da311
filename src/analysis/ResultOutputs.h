#pragma once

// The three writers of a run's results: the results file (header, one line per
// pass), the coordinates file (one block per pass) and RatioTable (one row per
// pass, through context.ratioCursor). Every failure throws Error.

#include <cstdint>

namespace tallyfold::analysis {

struct PartialAreaResult;
struct RunContext;

// "IterationNo,AUCatValue <threshold>,AUCAt 0.5,Ratio".
void WriteResultsHeader(RunContext& context, double threshold);

// The pass's block when saveChecked; nothing otherwise. Fails when the
// coordinates file is not open.
void WriteCoordinatesBlock(RunContext& context, bool saveChecked, std::int32_t iteration,
                           const PartialAreaResult& result);

// The results line; returns the ratio it holds. A randomArea of 0 fails
// before the line is written.
double WriteResultsLine(RunContext& context, std::int32_t iteration, const PartialAreaResult& result);

// The RatioTable row of a pass, through context.ratioCursor.
void AddRatioRow(RunContext& context, std::int32_t iteration, double ratio);

// The results line, then the RatioTable row. A randomArea of 0 fails before
// either is written.
void WriteIterationResult(RunContext& context, std::int32_t iteration, const PartialAreaResult& result);

}  // namespace tallyfold::analysis
