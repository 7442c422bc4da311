#pragma once

// The store engine's RatioTable: one row per pass, through the run's cursor
// on the table. Every failure throws Error.

#include <cstdint>
#include <optional>

namespace tallyfold {
namespace store {
class RowAdder;
}  // namespace store
namespace analysis {

struct PartialAreaResult;
struct RunContext;

// The RatioTable row of a pass, through `cursor`.
void AddRatioRow(std::optional<store::RowAdder>& cursor, std::int32_t iteration, double ratio);

// The results line, then the RatioTable row. A randomArea of 0 fails before
// either is written.
void WriteIterationResult(RunContext& context, std::optional<store::RowAdder>& cursor, std::int32_t iteration,
                          const PartialAreaResult& result);

}  // namespace analysis
}  // namespace tallyfold
