#pragma once

// The sample of each pass, in IterationTable.

#include <optional>

#include "analysis/SampleSize.h"

namespace tallyfold {
struct MainWindowState;
namespace store {
class Connection;
class RowAdder;
}  // namespace store
namespace analysis {
struct RunContext;

// Opens `cursor` on IterationTable and adds the pass's sample,
// tagged with state.currentIteration: every point once on the first pass
// (then clears context.isFirstPass), else context.sampleSize draws with
// replacement, one query per draw, from context.random. Throws Error.
void DrawIterationSample(store::Connection& db, MainWindowState& state, RunContext& context,
                         std::optional<store::RowAdder>& cursor);

}  // namespace analysis
}  // namespace tallyfold
