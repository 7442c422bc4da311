#pragma once

// Once per pass, after the curve is assembled: the area under the pass's curve
// and under the diagonal from the x where the curve reaches `threshold` to the
// curve's last point. Reads CoordinateTable only. Throws Error (the run's
// failure) when no point reaches the threshold, on a zero slope, or on a store
// failure. Where the first point reaching the threshold has no point to its
// left (its x is 0), the crossing is (x, threshold) and only the segments after
// it count. When several points share the smallest x left of a point straight
// above its neighbour, the one of the highest class (the origin row when it is
// among them) is taken.

#include <cstdint>

#include "analysis/PartialAreaResult.h"

namespace tallyfold {
namespace store {
class Connection;
}  // namespace store
struct MainWindowState;
namespace analysis {

PartialAreaResult IntegratePartialArea(store::Connection& db, const MainWindowState& state, std::int32_t iteration,
                                       double threshold);

}  // namespace analysis
}  // namespace tallyfold
