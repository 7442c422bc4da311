#pragma once

// The arithmetic of a run that does not depend on where its values are kept:
// the store engine and the memory engine both call these, so that the two give
// the same numbers bit for bit.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tallyfold::analysis {

// Running share bound: the shares of a sample add up to 1, past this bound
// the sample is inconsistent and the user is told "stop".
inline constexpr double kShareBound = 1.001;
inline constexpr const char* kShareBoundMessage = "stop";

// The sensitivity at a rank: the share of the pass's sample at or above it,
// one division of two whole numbers, so that 72 of 80 points give exactly 0.9
// and all points exactly 1. A rank no point reaches gets 0 whatever the
// divisor.
inline double Sensitivity(std::int64_t pointsAtOrAbove, double divisor) {
  return pointsAtOrAbove == 0 ? 0.0 : static_cast<double>(pointsAtOrAbove) / divisor;
}

// The divisor of a pass's shares: pass 0 holds every point, the others their
// draws.
inline double ShareDivisor(std::int32_t iteration, std::int32_t presenceCount, std::int32_t sampleSize) {
  return iteration == 0 ? static_cast<double>(presenceCount) : static_cast<double>(sampleSize);
}

// The point a draw picks: floor(r * presenceCount) + 1, the product in double
// precision. r < 1, so the number lies between 1 and presenceCount.
std::int32_t DrawnPoint(float r, std::int32_t presenceCount);

// The map's pixels at or above each class row. `classIds` and `pixels` are the
// class rows in descending ClassID order, rows of one class in file order;
// atOrAbove[i] gets the running sum over every row whose ClassID is at least
// classIds[i], so rows of one class share one value that counts them all. The
// sum is taken in that order, one addition per row; its last value, the whole
// map, is returned, and the lowest class's share of it is exactly 1.
double PixelsAtOrAbove(std::span<const std::int32_t> classIds, std::span<const double> pixels,
                       std::span<double> atOrAbove);

}  // namespace tallyfold::analysis
