#pragma once

// Once per run, after the renumbering: every ThresholdTable row gets
// ClassArea = NoOfPixel / total pixels and PropArea = the sum of ClassArea
// over the rows whose ClassID is at or above its own (one sum statement per
// row, in ClassID order); context.firstClassId and lastClassId get the lowest
// and highest ClassID. Throws Error (the run's failure) when the table is
// empty, the total is 0 or too large for a number, or a ClassID holds no
// value.

namespace tallyfold {
struct MainWindowState;
namespace analysis {
struct RunContext;

void BuildAreaAxis(MainWindowState& state, RunContext& context);

}  // namespace analysis
}  // namespace tallyfold
