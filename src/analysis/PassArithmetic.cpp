#include "analysis/PassArithmetic.h"

#include <cmath>

namespace tallyfold::analysis {

std::int32_t DrawnPoint(float r, std::int32_t presenceCount) {
  return static_cast<std::int32_t>(std::floor(static_cast<double>(r) * static_cast<double>(presenceCount))) + 1;
}

double PixelsAtOrAbove(std::span<const std::int32_t> classIds, std::span<const double> pixels,
                       std::span<double> atOrAbove) {
  const std::size_t rows = classIds.size();
  double running = 0;
  for (std::size_t begin = 0; begin < rows;) {
    std::size_t end = begin;
    for (; end < rows && classIds[end] == classIds[begin]; ++end) running += pixels[end];
    for (std::size_t i = begin; i < end; ++i) atOrAbove[i] = running;
    begin = end;
  }
  return running;
}

}  // namespace tallyfold::analysis
