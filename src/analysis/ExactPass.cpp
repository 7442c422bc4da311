#include "analysis/ExactPass.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <string>
#include <utility>

#include "analysis/Omission.h"
#include "common/Error.h"

namespace tallyfold::analysis {

namespace {

// Past 36 decimals 10^scale no longer fits the products of a pass.
constexpr int kMostDecimals = 36;

// sum(dC * (c_i + c_{i-1})) from the point at row `from` (-1: the origin),
// where `count` points are at or above it, to the whole map, over the sampled
// rows after it. A stretch of rows holding no point adds 2c times its cells;
// a row holding k points adds k times its own cells.
U128 CurveSum(const ExactTable& table, std::span<const SampledRow> after, std::int64_t from, std::uint64_t count) {
  const std::uint64_t* cells = table.cells.data();
  U128 sum = 0;
  std::uint64_t c = count;
  std::uint64_t atFrom = from < 0 ? 0 : cells[from];
  for (const SampledRow& next : after) {
    const std::uint64_t at = cells[next.row];
    const std::uint64_t before = next.row == 0 ? 0 : cells[next.row - 1];
    sum += static_cast<U128>(2 * c) * (before - atFrom) + static_cast<U128>(2 * c + next.points) * (at - before);
    c += next.points;
    atFrom = at;
  }
  sum += static_cast<U128>(2 * c) * (table.Total() - atFrom);
  return sum;
}

// The fewest points at or above a class that reach t: ceil(D m / 10^s).
std::uint64_t PointsThatReach(const ExactThreshold& t, std::uint64_t sample) {
  const Wide product = Wide(t.digits) * Wide(sample);
  Wide quotient;
  Wide remainder;
  Wide::Divide(product, Wide(t.power), quotient, remainder);
  return quotient.Low() + (remainder.IsZero() ? 0 : 1);
}

}  // namespace

ExactThreshold ThresholdOf(const std::string& text) {
  const ThresholdDecimal decimal = ReadThresholdDecimal(text);
  if (decimal.scale > kMostDecimals) {
    throw Error("The threshold '" + Excerpt(text) + "' has more than 36 decimals: the exact engine cannot take it");
  }
  ExactThreshold t;
  t.digits = static_cast<U128>(decimal.digits);
  for (int k = 0; k < decimal.scale; ++k) t.power *= 10;
  return t;
}

ExactThreshold ThresholdOf(double t) {
  if (!(t > 0)) return {};
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, t);
  return ThresholdOf(std::string(digits, end.ptr));
}

ExactFigures ExactPassFigures(const ExactTable& table, std::span<const SampledRow> rows, std::uint64_t sample,
                              const ExactThreshold& t) {
  ExactFigures figures;
  const std::uint64_t total = table.Total();
  if (t.IsZero()) {
    // The origin is the first point, and the walk is the whole curve.
    figures.reached = true;
    if (sample == 0) {
      figures.randomArea = 0.5;
      figures.ratio = 0;
      return figures;
    }
    const U128 sum = CurveSum(table, rows, -1, 0);
    figures.modelArea = RoundedQuotient(Wide(sum), Wide(2) * Wide(total) * Wide(sample));
    figures.randomArea = 0.5;
    figures.ratio = RoundedQuotient(Wide(sum), Wide(total) * Wide(sample));
    return figures;
  }
  if (sample == 0) return figures;

  const std::uint64_t enough = PointsThatReach(t, sample);
  std::size_t first = 0;
  std::uint64_t c1 = 0;
  for (; first < rows.size(); ++first) {
    c1 += rows[first].points;
    if (c1 >= enough) break;
  }
  if (first == rows.size()) return figures;
  figures.reached = true;
  const std::uint32_t r1 = rows[first].row;
  figures.firstRow = r1;
  figures.firstCount = c1;
  const std::uint64_t cells1 = table.cells[r1];
  figures.firstX = RoundedQuotient(cells1, total);
  figures.firstY = RoundedQuotient(c1, sample);

  // The neighbour toward the origin: the class one rank up, else the origin;
  // the origin too when the neighbour lies straight below the first point.
  std::uint64_t cells2 = 0;
  std::uint64_t c2 = 0;
  if (r1 > 0 && table.nextAbove[r1]) {
    cells2 = table.cells[r1 - 1];
    c2 = c1 - rows[first].points;
  }
  if (cells2 == cells1) {
    cells2 = 0;
    c2 = 0;
  }
  const U128 sum = CurveSum(table, rows.subspan(first + 1), r1, c1);

  // With S = 10^s, dc = c1 - c2 and dC = cells1 - cells2: the crossing lies
  // at X = (cells2 S dc + e dC) / (A S dc), e = D m - c2 S; the first piece
  // of the model area is dC f (c1 S + D m) / (2 A m S^2 dc), f = c1 S - D m;
  // the random area is (1 - X^2) / 2.
  const Wide power(t.power);
  const Wide dm = Wide(t.digits) * Wide(sample);
  const Wide dc(c1 - c2);
  const Wide dCells(cells1 - cells2);
  const Wide e = dm - Wide(c2) * power;
  const Wide f = Wide(c1) * power - dm;
  const Wide crossingNumerator = Wide(cells2) * power * dc + e * dCells;
  const Wide crossingDenominator = Wide(total) * power * dc;
  figures.crossingX = RoundedQuotient(crossingNumerator, crossingDenominator);
  const Wide powerSquared = power * power;
  const Wide model = dCells * f * (Wide(c1) * power + dm) + Wide(sum) * powerSquared * dc;
  figures.modelArea = RoundedQuotient(model, Wide(2) * Wide(total) * Wide(sample) * powerSquared * dc);
  const Wide denominatorSquared = crossingDenominator * crossingDenominator;
  const Wide random = denominatorSquared - crossingNumerator * crossingNumerator;
  figures.randomArea = RoundedQuotient(random, Wide(2) * denominatorSquared);
  // model / random = model A dc / (m random) over their own denominators.
  if (!random.IsZero()) figures.ratio = RoundedQuotient(model * Wide(total) * dc, Wide(sample) * random);
  return figures;
}

ExactSampler::ExactSampler(std::vector<std::uint32_t> pointRow, std::uint32_t classes) : place_(pointRow.size()) {
  for (const std::uint32_t row : pointRow) {
    if (row < classes) rowAt_.push_back(row);
  }
  std::sort(rowAt_.begin(), rowAt_.end());
  rowAt_.erase(std::unique(rowAt_.begin(), rowAt_.end()), rowAt_.end());
  for (std::size_t p = 0; p < pointRow.size(); ++p) {
    place_[p] =
        static_cast<std::uint32_t>(std::lower_bound(rowAt_.begin(), rowAt_.end(), pointRow[p]) - rowAt_.begin());
  }
  counts_.assign(rowAt_.size() + 1, 0);
  marks_.assign((counts_.size() + 63) / 64, 0);
  rows_.resize(rowAt_.size());
}

std::span<const SampledRow> ExactSampler::All() {
  for (const std::uint32_t place : place_) ++counts_[place];
  std::fill(marks_.begin(), marks_.end(), ~std::uint64_t{0});
  return Gather();
}

std::span<const SampledRow> ExactSampler::Of(std::span<const std::int32_t> draws) {
  for (const std::int32_t draw : draws) {
    const std::uint32_t place = place_[static_cast<std::size_t>(draw)];
    ++counts_[place];
    marks_[place / 64] |= std::uint64_t{1} << (place % 64);
  }
  return Gather();
}

std::span<const SampledRow> ExactSampler::Gather() {
  // The marked places in ascending order, each count taken and cleared: the
  // cost is the places drawn, not the points or the classes.
  SampledRow* out = rows_.data();
  std::size_t kept = 0;
  const std::size_t places = rowAt_.size();
  for (std::size_t word = 0; word < marks_.size(); ++word) {
    std::uint64_t bits = marks_[word];
    marks_[word] = 0;
    while (bits != 0) {
      const std::size_t place = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      bits &= bits - 1;
      if (place >= places) {
        if (place == places) counts_[place] = 0;  // below every class
        break;
      }
      const std::uint32_t k = counts_[place];
      counts_[place] = 0;
      out[kept] = {rowAt_[place], k};
      kept += k != 0 ? 1 : 0;
    }
  }
  return {rows_.data(), kept};
}

double ExactFullArea(const ExactTable& table, std::span<const SampledRow> rows, std::uint64_t sample) {
  if (sample == 0) return 0;
  return RoundedQuotient(Wide(CurveSum(table, rows, -1, 0)), Wide(2) * Wide(table.Total()) * Wide(sample));
}

}  // namespace tallyfold::analysis
