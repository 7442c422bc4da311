/*
 * Adds a pass's RatioTable row, taking the ratio either from the caller or from the call that
 * writes the pass's results line.
 */
#include "analysis/StoreRatios.h"

#include <optional>

#include "analysis/PartialAreaResult.h"
#include "analysis/ResultOutputs.h"
#include "analysis/RunContext.h"
#include "common/Error.h"
#include "common/NumberForms.h"
#include "store/RowAdder.h"

namespace tallyfold::analysis {

void AddRatioRow(std::optional<store::RowAdder>& cursor, std::int32_t iteration, double ratio) {
  if (!cursor)
    throw Error("Cannot add the ratio of iteration " + NumberText(iteration) + ": the RatioTable cursor is not open");
  store::RowAdder& ratios = *cursor;
  ratios.Begin();
  ratios.Set("IterationNo", iteration);
  ratios.Set("AUCRatio", ratio);
  ratios.Commit();
}

void WriteIterationResult(RunContext& context, std::optional<store::RowAdder>& cursor, std::int32_t iteration,
                          const PartialAreaResult& result) {
  // AddRatioRow makes the same check, but its arguments are evaluated first: without this one a
  // closed cursor would be noticed only after WriteResultsLine had run.
  if (!cursor)
    throw Error("Cannot add the ratio of iteration " + NumberText(iteration) + ": the RatioTable cursor is not open");
  AddRatioRow(cursor, iteration, WriteResultsLine(context, iteration, result));
}

}  // namespace tallyfold::analysis
