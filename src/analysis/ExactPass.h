#pragma once

// One pass of the exact engine: the curve's points are (C/A, c/m), C the
// cells at or above a class, A all cells, c the sampled points at or above
// it, m the sample. Only the classes that hold a sampled point are visited:
// between two of them c stays the same, so a stretch of empty classes adds
// 2c times its cells to the whole-number sum sum(dC * (c_i + c_{i-1})) that is
// the area under the curve times 2 A m. The piece where the curve crosses the
// threshold t = D / 10^s is a fraction of whole numbers too. Every figure is
// formed exactly and rounded once to the nearest double.
//
// The points, the threshold's first point, its neighbour toward the origin and
// the crossing between them are those of the other engines' integration;
// only their comparisons are exact (c * 10^s >= D * m for "reaches t", cell
// counts for "the same x").

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/ExactArithmetic.h"

namespace tallyfold::analysis {

// The distinct area classes from the highest down.
struct ExactTable {
  std::vector<std::uint64_t> cells;  // at or above each class; the last is A
  // Whether the class one rank above is the row before (the neighbour of a
  // first point there is then that row, else the origin).
  std::vector<bool> nextAbove;
  std::uint64_t Total() const { return cells.empty() ? 0 : cells.back(); }
};

// The threshold as digits / 10^scale.
struct ExactThreshold {
  U128 digits = 0;
  U128 power = 1;  // 10^scale
  bool IsZero() const { return digits == 0; }
};

// Reads the threshold's decimal text ("0.95", "9.5e-1"); throws Error naming
// it when it is not a decimal from 0 to 1 with at most 36 decimals.
ExactThreshold ThresholdOf(const std::string& text);
// The threshold of a double as the shortest decimal that reads back as it.
ExactThreshold ThresholdOf(double t);

// Points of the pass in one class row.
struct SampledRow {
  std::uint32_t row;
  std::uint32_t points;
};

struct ExactFigures {
  bool reached = false;  // some point reaches t
  double crossingX = 0;
  double firstX = 0;
  double firstY = 0;
  // The first point's row, -1 for the origin (t = 0), and c there.
  std::int64_t firstRow = -1;
  std::uint64_t firstCount = 0;
  double modelArea = 0;
  double randomArea = 0;
  std::optional<double> ratio;  // none when the random area is 0
};

// `rows`: the sampled rows in ascending row order (descending class), no row
// twice; `sample` is m, the points drawn (those below every class count in m
// but in no row).
ExactFigures ExactPassFigures(const ExactTable& table, std::span<const SampledRow> rows, std::uint64_t sample,
                              const ExactThreshold& t);

// The area under the whole curve, exactly rounded: the figures of t = 0.
double ExactFullArea(const ExactTable& table, std::span<const SampledRow> rows, std::uint64_t sample);

}  // namespace tallyfold::analysis
