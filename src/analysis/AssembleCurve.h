#pragma once

// Once per pass, after the sensitivity axis: rebuilds CoordinateTable as one
// row per ThresholdTable row (x = PropArea, y = the class's YValue) plus the
// origin row (lastClassId + 1, 0, 0), all tagged with currentIteration.
// Throws Error on a store failure.

namespace tallyfold {
namespace store {
class Connection;
}  // namespace store
struct MainWindowState;
namespace analysis {
struct RunContext;

void AssembleCurve(store::Connection& db, MainWindowState& state, const RunContext& context);

}  // namespace analysis
}  // namespace tallyfold
