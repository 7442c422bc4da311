#pragma once

// The sample of each pass, in IterationTable.

namespace tallyfold {
struct MainWindowState;
namespace analysis {
struct RunContext;

// context.sampleSize = floor((percentage / 100) * presenceCount), in double
// precision and in that order (29 % of 100 points draws 28). Throws Error
// when the result does not fit 32 bits.
void ComputeSampleSize(const MainWindowState& state, RunContext& context, double percentage);

// Opens context.sampleCursor on IterationTable and adds the pass's sample,
// tagged with state.currentIteration: every point once on the first pass
// (then clears context.isFirstPass), else context.sampleSize draws with
// replacement, one query per draw, from context.random. Throws Error.
void DrawIterationSample(MainWindowState& state, RunContext& context);

}  // namespace analysis
}  // namespace tallyfold
