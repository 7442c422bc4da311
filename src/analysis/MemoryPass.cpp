#include "analysis/MemoryPass.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "analysis/PassArithmetic.h"
#include "common/Error.h"
#include "common/NumberForms.h"

namespace tallyfold::analysis {

namespace {

// The sensitivity at a count of points. A bootstrap pass reads the run's
// table of quotients; pass 0 (and a sample too large for a table) divides,
// once per run of equal counts.
struct TableSensitivity {
  const double* table;
  double operator()(std::int64_t atOrAbove) const { return table[atOrAbove]; }
};

class DividedSensitivity {
 public:
  explicit DividedSensitivity(double divisor) : divisor_(divisor), lastY_(Sensitivity(0, divisor)) {}
  double operator()(std::int64_t atOrAbove) {
    if (atOrAbove != lastCount_) {
      lastCount_ = atOrAbove;
      lastY_ = Sensitivity(atOrAbove, divisor_);
    }
    return lastY_;
  }

 private:
  double divisor_;
  std::int64_t lastCount_ = 0;
  double lastY_;
};

// The pass's counts back to 0 when the pass ends, however it ends: the
// scratch is the next pass's.
class CountsReset {
 public:
  CountsReset(std::int32_t* counts, const MemoryEngine::Curve& curve, const PassJob& job)
      : counts_(counts), curve_(curve), job_(job) {}
  CountsReset(const CountsReset&) = delete;
  CountsReset& operator=(const CountsReset&) = delete;
  ~CountsReset() {
    if (job_.allPoints) {
      for (const std::int32_t row : curve_.pointRow) counts_[row] = 0;
    } else {
      for (const std::int32_t point : job_.draws) counts_[curve_.pointRow[point]] = 0;
    }
  }

 private:
  std::int32_t* counts_;
  const MemoryEngine::Curve& curve_;
  const PassJob& job_;
};

// Draws the pass's sample from its own generator, in the store engine's order
// of draws, and counts the points per curve row. Returns the sample's size.
std::size_t DrawAndCount(const PassInputs& inputs, PassJob& job, std::int32_t* counts) {
  const std::int32_t* pointRow = inputs.curve.pointRow.data();
  if (job.allPoints) {
    for (const std::int32_t row : inputs.curve.pointRow) ++counts[row];
    return inputs.curve.pointRow.size();
  }
  // Every draw is written over: resizing to the size it has fills nothing.
  job.draws.resize(static_cast<std::size_t>(std::max(inputs.sampleSize, 0)));
  RandomGenerator random = job.random;  // a local copy stays in registers
  const std::int32_t presenceCount = inputs.presenceCount;
  for (std::int32_t& draw : job.draws) {
    draw = DrawnPoint(random.Next(), presenceCount) - 1;
    ++counts[pointRow[draw]];
  }
  return job.draws.size();
}

// The first row whose sensitivity reaches the threshold, and the points at or
// above it and at or above the row before it.
struct FirstRow {
  std::size_t row = 0;
  std::int64_t atOrAbove = 0;
  std::int64_t aboveFirst = 0;
  double y = 0;
};

FirstRow FindFirst(const std::int32_t* counts, std::size_t rows, double reaches, TableSensitivity y,
                   std::size_t tableSize) {
  // The quotients rise with the count and the counts down the curve, so the
  // first row reaching the threshold is the first with enough points.
  const auto enough = static_cast<std::int64_t>(std::lower_bound(y.table, y.table + tableSize, reaches) - y.table);
  FirstRow first;
  std::int64_t atOrAbove = 0;
  std::size_t row = 0;
  for (; row < rows; ++row) {
    first.aboveFirst = atOrAbove;
    atOrAbove += counts[row];
    if (atOrAbove >= enough) break;
  }
  first.row = row;
  first.atOrAbove = atOrAbove;
  if (row < rows) first.y = y(atOrAbove);
  return first;
}

FirstRow FindFirst(const std::int32_t* counts, std::size_t rows, double reaches, DividedSensitivity& y, std::size_t) {
  FirstRow first;
  for (; first.row < rows; ++first.row) {
    first.aboveFirst = first.atOrAbove;
    first.atOrAbove += counts[first.row];
    first.y = y(first.atOrAbove);
    if (first.y >= reaches) break;
  }
  return first;
}

// The curve's arrays as the choice of the point below P1 reads them.
template <typename Y>
class ArrayCrossingCurve : public CrossingCurve {
 public:
  ArrayCrossingCurve(const MemoryEngine::Curve& curve, const std::int32_t* counts, const FirstRow& first, Y& y)
      : curve_(curve), counts_(counts), first_(first), y_(y) {}

  // Rows of one class stand together, so the row before the first of P1's
  // class is the next class up, if that class is the one asked for.
  std::optional<Point> PointOfClass(std::int64_t classId) override {
    const std::size_t first = first_.row;
    if (first == 0 || curve_.classIds[first - 1] != classId) return std::nullopt;
    return Point{curve_.x[first - 1], y_(first_.aboveFirst)};
  }

  std::optional<Point> LeftmostBelow(double x) override {
    // The store compares with the number its statement's text stands for;
    // the highest class among equals is the first in the rows' order.
    const double left = ReadBack(x);
    const std::size_t rows = curve_.x.size();
    std::size_t best = rows;
    for (std::size_t i = 0; i < rows; ++i) {
      if (curve_.x[i] < left && (best == rows || curve_.x[i] < curve_.x[best])) best = i;
    }
    if (best == rows) return std::nullopt;
    std::int64_t atOrAbove = 0;
    for (std::size_t i = 0; i <= best; ++i) atOrAbove += counts_[i];
    return Point{curve_.x[best], y_(atOrAbove)};
  }

 private:
  const MemoryEngine::Curve& curve_;
  const std::int32_t* counts_;
  const FirstRow& first_;
  Y& y_;
};

// The walk from the row after P1 to the whole map: every row reaching the
// threshold adds its segment. The sums are kept in locals and the flags are
// template arguments, so the loop touches memory only for the arrays.
template <bool kKeep, bool kFormat, typename Y>
void Walk(const MemoryEngine::Curve& curve, const std::int32_t* counts, const FirstRow& first, double reaches, Y y,
          PassJob& job) {
  const double* x = curve.x.data();
  const std::size_t rows = curve.x.size();
  PartialAreaResult& result = job.result;
  double modelArea = result.modelArea;
  double randomArea = result.randomArea;
  double xp = result.firstPoint.first;
  double yp = result.firstPoint.second;
  std::int64_t atOrAbove = first.atOrAbove;
  for (std::size_t i = first.row + 1; i < rows; ++i) {
    atOrAbove += counts[i];
    const double yn = y(atOrAbove);
    if (!(yn >= reaches)) continue;
    const double xn = x[i];
    AddSegment(modelArea, randomArea, xp, yp, xn, yn);
    if constexpr (kKeep) result.walkPoints.emplace_back(xn, yn);
    if constexpr (kFormat) job.block.Add(xn, yn);
    xp = xn;
    yp = yn;
  }
  result.modelArea = modelArea;
  result.randomArea = randomArea;
}

// Pass 0's whole curve, from the lowest class to the origin.
template <typename Y>
void KeepCurve(const MemoryEngine::Curve& curve, const std::int32_t* counts, Y& y, PassJob& job) {
  const std::size_t rows = curve.x.size();
  job.curve.resize(rows);
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    sum += counts[i];
    job.curve[rows - 1 - i] = {curve.x[i], y(sum)};
  }
}

// The area under pass 0's whole curve without the curve: FullArea's sum over
// the same points in the same order (from the lowest class to the origin),
// the running count taken back row by row.
template <typename Y>
double CurveArea(const MemoryEngine::Curve& curve, const std::int32_t* counts, Y& y) {
  const std::size_t rows = curve.x.size();
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < rows; ++i) sum += counts[i];
  double area = 0;
  double x0 = curve.x[rows - 1];
  double y0 = y(sum);
  for (std::size_t k = rows - 1; k-- > 0;) {
    sum -= counts[k + 1];
    const double x1 = curve.x[k];
    const double y1 = y(sum);
    area += (x0 - x1) * (y0 + y1) / 2;
    x0 = x1;
    y0 = y1;
  }
  return area;
}

// The statements of the store engine, over arrays: the first row reaching
// the threshold, the point below it and the crossing, then the walk. The rows
// are visited in the store's order (descending class), each value formed by
// the same operations.
template <typename Y>
void Integrate(const PassInputs& inputs, PassJob& job, const std::int32_t* counts, double reaches, std::size_t sampled,
               Y y) {
  const MemoryEngine::Curve& curve = inputs.curve;
  const std::size_t rows = curve.x.size();
  const double t = job.threshold;
  const FirstRow first = FindFirst(counts, rows, reaches, y, inputs.quotients.size());
  if (first.row == rows) {
    throw Error(NoPointReachesMessage(job.iteration, t, sampled == 0, inputs.presenceCount));
  }
  PartialAreaResult& result = job.result;
  result.firstPoint = {curve.x[first.row], first.y};
  ArrayCrossingCurve<Y> below(curve, counts, first, y);
  CrossBelowFirstPoint(below, result, curve.classIds[first.row], t, job.iteration);

  if (job.keepWalk) {
    Walk<true, false>(curve, counts, first, reaches, y, job);
    if (job.formatBlock) job.block.Build(job.iteration, result);
  } else if (job.formatBlock) {
    job.block.Begin(job.iteration, rows - first.row + 1);
    job.block.Add(result.crossingX, t);
    job.block.Add(result.firstPoint.first, result.firstPoint.second);
    Walk<false, true>(curve, counts, first, reaches, y, job);
  } else {
    Walk<false, false>(curve, counts, first, reaches, y, job);
  }
  if (job.iteration == 0 && job.keepWalk) KeepCurve(curve, counts, y, job);
  if (job.iteration == 0 && !job.keepWalk) job.result.fullArea = CurveArea(curve, counts, y);
}

}  // namespace

std::vector<double> SensitivityTable(std::int32_t presenceCount, std::int32_t sampleSize) {
  constexpr std::int32_t kLargestTable = 1 << 20;  // 8 MiB; larger samples divide
  std::vector<double> quotients;
  if (sampleSize <= 0 || sampleSize > kLargestTable) return quotients;
  quotients.resize(static_cast<std::size_t>(sampleSize) + 1);
  const double divisor = ShareDivisor(1, presenceCount, sampleSize);
  for (std::int32_t c = 0; c <= sampleSize; ++c) quotients[static_cast<std::size_t>(c)] = Sensitivity(c, divisor);
  return quotients;
}

void ComputePass(const PassInputs& inputs, PassJob& job, PassScratch& scratch) {
  std::int32_t* counts = scratch.counts.data();
  const CountsReset reset(counts, inputs.curve, job);
  const std::size_t sampled = DrawAndCount(inputs, job, counts);

  PartialAreaResult& result = job.result;
  result.threshold = job.threshold;
  result.crossingX = 0;
  result.modelArea = 0;
  result.randomArea = 0;
  result.walkPoints.clear();
  result.fullArea.reset();
  // The store compares with the numbers its statements' texts stand for.
  if (!scratch.haveThreshold || !(scratch.threshold == job.threshold)) {
    scratch.threshold = job.threshold;
    scratch.reaches = ReadBack(job.threshold);
    scratch.haveThreshold = true;
  }
  // A point counts at its first row and at every row below it. The shares
  // add up to the divisor exactly, so the store engine's "stop" bound is
  // never passed here. A divisor of 0 comes only with an empty sample, which
  // divides nothing.
  if (job.iteration != 0 && !inputs.quotients.empty()) {
    Integrate(inputs, job, counts, scratch.reaches, sampled, TableSensitivity{inputs.quotients.data()});
  } else {
    const double divisor = ShareDivisor(job.iteration, inputs.presenceCount, inputs.sampleSize);
    Integrate(inputs, job, counts, scratch.reaches, sampled, DividedSensitivity(divisor));
  }
}

}  // namespace tallyfold::analysis
