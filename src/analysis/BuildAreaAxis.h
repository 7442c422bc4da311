#pragma once

// Once per run, after the renumbering: every ThresholdTable row gets
// ClassArea = NoOfPixel / total pixels and PropArea = (the pixels of the rows
// whose ClassID is at or above its own) / total pixels, one division, the sums
// taken as one running sum in descending ClassID order (rows of one class in
// file order; the total is that sum's last value). context.firstClassId and
// lastClassId get the lowest and highest ClassID. Throws Error (the run's
// failure) when the table is empty, the total is 0 or too large for a number,
// or a ClassID holds no value.

namespace tallyfold {
namespace store {
class Connection;
}  // namespace store
namespace analysis {
struct RunContext;

void BuildAreaAxis(store::Connection& db, RunContext& context);

}  // namespace analysis
}  // namespace tallyfold
