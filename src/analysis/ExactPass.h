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

// A pass's sample as the rows it holds: the draws counted per presence
// point, then gathered in the points' row order, so that a pass costs the
// points and the draws and never the classes.
class ExactSampler {
 public:
  // pointRow: each point's row (`classes` for a point below every class).
  ExactSampler(std::vector<std::uint32_t> pointRow, std::uint32_t classes);
  // Every point once (pass 0).
  std::span<const SampledRow> All();
  // `draws` point indices from 0, each counted.
  std::span<const SampledRow> Of(std::span<const std::int32_t> draws);

 private:
  std::span<const SampledRow> Gather();

  // The distinct rows of the points in ascending order: each point's place
  // among them (one place past them for a point below every class), and the
  // row at each place.
  std::vector<std::uint32_t> place_;
  std::vector<std::uint32_t> rowAt_;
  std::vector<std::uint32_t> counts_;  // per place; all 0 between passes
  std::vector<std::uint64_t> marks_;   // a bit per place that holds a count
  std::vector<SampledRow> rows_;       // room for a row per place
};

// The area under the whole curve, exactly rounded: the figures of t = 0.
double ExactFullArea(const ExactTable& table, std::span<const SampledRow> rows, std::uint64_t sample);

}  // namespace tallyfold::analysis
