#pragma once

// The number of points each pass after the first draws.

namespace tallyfold {
struct MainWindowState;
namespace analysis {
struct RunContext;

// context.sampleSize = floor((percentage / 100) * presenceCount), in double
// precision and in that order (29 % of 100 points draws 28). Throws Error
// when the result does not fit 32 bits.
void ComputeSampleSize(const MainWindowState& state, RunContext& context, double percentage);

}  // namespace analysis
}  // namespace tallyfold
