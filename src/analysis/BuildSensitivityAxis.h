#pragma once

// Once per pass, after the sample is drawn: sets IterationTable.Area to each
// sampled class's share (divided by presenceCount on pass 0, by sampleSize
// after), then adds one YAxisTable row per class rank from lastClassId down to
// firstClassId (or the lowest sampled class) with the share of the sample at or
// above it: the number of sampled points at or above the rank divided by the
// same divisor, one quotient of whole numbers. Shows "stop" through host after
// every sampled class once that share passes 1.001. An empty sample (a pass that draws no point) gives every rank
// from lastClassId down to firstClassId the sensitivity 0; the integration
// then finds no point at a threshold above 0. Throws Error on a store failure.

namespace tallyfold {
namespace store {
class Connection;
}  // namespace store
class RunHost;
struct MainWindowState;
namespace analysis {
struct RunContext;

void BuildSensitivityAxis(store::Connection& db, MainWindowState& state, const RunContext& context, RunHost& host);

}  // namespace analysis
}  // namespace tallyfold
