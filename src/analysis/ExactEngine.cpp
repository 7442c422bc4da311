/*
 * Runs the passes on whole counts, so that a figure is rounded only when its final quotient is
 * formed. BuildAreaAxis turns the area rows into cumulative cell counts per class, highest class
 * first, and gives each presence point the index of its class in that table. RunPasses needs both:
 * it draws point indices, has the sampler turn them into rows of points per class, and computes
 * the pass's figures from rows and table. Each pass goes through the loop's calls before the next
 * is drawn.
 */
#include "analysis/ExactEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "analysis/MainWindowState.h"
#include "analysis/PassArithmetic.h"
#include "analysis/ResultOutputs.h"
#include "analysis/RunContext.h"
#include "common/Error.h"
#include "common/NumberForms.h"

namespace tallyfold::analysis {

namespace {

// Cells are counted in 64 bits; the sums of a pass then stay within 128.
constexpr double kMostCells = 9223372036854775807.0;  // 2^63

// The threshold of a pass, formed again only when it changes.
class PassThreshold {
 public:
  // Keeps a reference, so the text must outlive this object.
  explicit PassThreshold(const std::optional<std::string>& text) : text_(text) {}
  // The text is used only while it parses to exactly t; a threshold changed during the run is
  // formed from the double instead. The returned reference is overwritten when a later call brings
  // another t.
  const ExactThreshold& Of(double t) {
    if (!have_ || !(t == last_)) {
      exact_ = text_ && std::strtod(text_->c_str(), nullptr) == t ? ThresholdOf(*text_) : ThresholdOf(t);
      last_ = t;
      have_ = true;
    }
    return exact_;
  }

 private:
  const std::optional<std::string>& text_;
  bool have_ = false;
  double last_ = 0;
  ExactThreshold exact_;
};

// The points of every class from the first point's on, for the coordinates
// and pass 0's record: the classes without a sampled point included.
template <typename Add>
void EveryPointAfter(const ExactTable& table, std::span<const SampledRow> rows, const ExactFigures& figures,
                     std::uint64_t sample, Add add) {
  // Expects rows in ascending row order, which is descending class. The count starts from the
  // figures' firstCount, so rows up to firstRow are skipped rather than counted twice.
  const std::uint64_t total = table.Total();
  std::size_t next = 0;
  while (next < rows.size() && static_cast<std::int64_t>(rows[next].row) <= figures.firstRow) ++next;
  std::uint64_t c = figures.firstRow < 0 ? 0 : figures.firstCount;
  double y = c == 0 ? 0 : RoundedQuotient(c, sample);
  for (auto i = static_cast<std::size_t>(figures.firstRow + 1); i < table.cells.size(); ++i) {
    // The quotient changes only where points were sampled; other classes repeat the last y. A
    // point below the lowest class has row index cells.size() and is never met here.
    if (next < rows.size() && rows[next].row == i) {
      c += rows[next++].points;
      y = RoundedQuotient(c, sample);
    }
    add(RoundedQuotient(table.cells[i], total), y);
  }
}

// Pass 0's whole curve, from the lowest class to the origin.
std::vector<Point> WholeCurve(const ExactTable& table, std::span<const SampledRow> rows, std::uint64_t sample) {
  std::vector<Point> curve(table.cells.size() + 1);
  ExactFigures origin;
  std::size_t i = table.cells.size();
  // The walk starts at the highest class but the curve at the lowest, so it is filled backwards.
  // With 3 classes the highest goes to slot 2, the lowest to slot 0, and slot 3 is the origin.
  // This relies on default figures naming no first row.
  EveryPointAfter(table, rows, origin, sample, [&](double x, double y) { curve[--i] = {x, y}; });
  curve.back() = {0, 0};
  return curve;
}

}  // namespace

ExactEngine::ExactEngine(std::optional<std::string> thresholdText)
    : reader_(1), thresholdText_(std::move(thresholdText)) {}

ExactEngine::ExactEngine(const importer::InputTables& tables, std::optional<std::string> thresholdText)
    : reader_(tables, 1), thresholdText_(std::move(thresholdText)) {}

// The reader is built on owned_, not on the moved-from argument. Owning the tables is what lets
// BuildAreaAxis free the area rows.
ExactEngine::ExactEngine(importer::InputTables&& tables, std::optional<std::string> thresholdText)
    : owned_(std::move(tables)), releaseAreas_(true), reader_(owned_, 1), thresholdText_(std::move(thresholdText)) {}

void ExactEngine::LoadPresences(MainWindowState& state, RunHost& host, const std::string& path) {
  reader_.LoadPresences(state, host, path);
}

void ExactEngine::LoadAreas(MainWindowState& state, RunHost& host, const std::string& path) {
  // Kept for the message BuildAreaAxis throws when the counts grow too large.
  areasPath_ = path;
  reader_.LoadAreas(state, host, path);
}

void ExactEngine::RenumberClasses(MainWindowState& state, RunHost& host) { reader_.RenumberClasses(state, host); }

// No ratios are kept here: each goes to the loop as its pass ends.
void ExactEngine::BeginRun(MainWindowState&, RunContext&) {}

std::int32_t ExactEngine::BuildAreaAxis(MainWindowState&, RunContext& context) {
  const std::vector<importer::AreaRow>& areas = reader_.Areas();
  const std::vector<std::int32_t>& ranks = reader_.AreaRanks();
  RequireClassRows(!areas.empty());

  // Pixel counts are doubles: each is a whole number times a power of two,
  // so one power of two makes every count whole, and the shares C / A do not
  // depend on it. A map's counts are whole already.
  int fractionBits = 0;
  for (const importer::AreaRow& area : areas) {
    const double pixels = area.noOfPixel;
    // Infinities and NaN are passed over here and refused by the range check on cells below.
    if (std::trunc(pixels) == pixels || !std::isfinite(pixels)) continue;
    int exponent = 0;
    const double fraction = std::frexp(pixels, &exponent);
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    // For 2.5, frexp gives 0.625 and exponent 2; the mantissa 5 * 2^50 has 50 trailing zeros, so
    // 53 - 2 - 50 = 1 bit is needed and 2.5 is counted as 5 halves.
    fractionBits = std::max(fractionBits, 53 - exponent - std::countr_zero(mantissa));
  }
  const double unit = std::ldexp(1.0, fractionBits);

  // The points from the highest class down, each given the first class at
  // or below its own as the classes are walked.
  const std::vector<std::int32_t>& points = reader_.PresenceRanks();
  std::vector<std::uint32_t> byClass(points.size());
  for (std::size_t p = 0; p < points.size(); ++p) byClass[p] = static_cast<std::uint32_t>(p);
  std::sort(byClass.begin(), byClass.end(),
            [&points](std::uint32_t a, std::uint32_t b) { return points[a] > points[b]; });
  std::vector<std::uint32_t> pointRow(points.size());
  std::size_t nextPoint = 0;

  // Descending class; rows of one class make one point.
  table_.cells.reserve(areas.size());
  table_.nextAbove.reserve(areas.size());
  std::uint64_t running = 0;
  std::int64_t previous = 0;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const std::uint32_t row = reader_.AxisRow(i);
    const double cells = areas[row].noOfPixel * unit;
    // The negated test also refuses NaN. Since running is at most 2^63 before the addition and
    // cells is below 2^63, the sum cannot wrap before it is compared.
    if (!(cells >= 0 && cells < kMostCells) ||
        (running += static_cast<std::uint64_t>(cells)) > static_cast<std::uint64_t>(kMostCells)) {
      throw Error("The pixel counts of the area-dependent file " + PathExcerpt(areasPath_) +
                  (fractionBits > 0 ? ", in units of 2^-" + NumberText(fractionBits) + " pixel," : std::string()) +
                  " add up to 2^63 or more: the exact engine cannot count them");
    }
    const std::int32_t classId = ranks[row];
    // The test of i is needed because previous starts at 0, which could equal a real class.
    if (i == 0 || classId != previous) {
      const auto at = static_cast<std::uint32_t>(table_.cells.size());
      // With classes 5 and 3, a point of rank 4 gets row 1, that of class 3. Both lists descend,
      // so one walk places all points.
      for (; nextPoint < byClass.size() && points[byClass[nextPoint]] >= classId; ++nextPoint) {
        pointRow[byClass[nextPoint]] = at;
      }
      // Records whether the class one rank higher is in the table too, so it must be read before
      // previous moves on. The 64-bit sum keeps the + 1 from overflowing.
      table_.nextAbove.push_back(i > 0 && previous == static_cast<std::int64_t>(classId) + 1);
      table_.cells.push_back(running);
      if (i == 0) context.lastClassId = classId;
      context.firstClassId = classId;
      previous = classId;
    } else {
      // Rows of class 5 with 10 and 20 cells, then class 3 with 30, give cells {30, 60}.
      table_.cells.back() = running;
    }
  }
  const auto classes = static_cast<std::uint32_t>(table_.cells.size());
  // Points ranked below the lowest class get the index one past the table.
  for (; nextPoint < byClass.size(); ++nextPoint) pointRow[byClass[nextPoint]] = classes;
  RequireMapTotal(static_cast<double>(running));
  // Swapping gives the memory back, which clear would not; it must stay after the last read of
  // areas.
  if (releaseAreas_) std::vector<importer::AreaRow>().swap(owned_.areas);
  table_.cells.shrink_to_fit();
  sampler_.emplace(std::move(pointRow), classes);
  return static_cast<std::int32_t>(classes);
}

void ExactEngine::RunPasses(MainWindowState& state, RunContext& context, RunHost&, PassLoop& loop) {
  const std::int32_t presenceCount = state.presenceCount;
  const auto classes = static_cast<std::uint32_t>(table_.cells.size());
  std::vector<std::int32_t> draws;
  CoordinatesBlock block;
  std::vector<Point> curve;
  PassThreshold threshold(thresholdText_);

  while (loop.Continue()) {
    loop.BeginPass();
    const std::int32_t iteration = state.currentIteration;
    context.random.Reseed();
    // Draws advance a copy, so what context.random carries into the next pass does not depend on
    // how many numbers this pass took.
    RandomGenerator random = context.random;
    const bool allPoints = context.isFirstPass;
    context.isFirstPass = false;
    const double t = loop.Threshold();

    // The divisor of every share: all presences when all points are used, otherwise the number of
    // draws.
    std::uint64_t sample = static_cast<std::uint64_t>(std::max(presenceCount, 0));
    if (!allPoints) {
      draws.resize(static_cast<std::size_t>(std::max(context.sampleSize, 0)));
      // Moves DrawnPoint's count from 1 to indices from 0, the form Record expects.
      for (std::int32_t& draw : draws) draw = DrawnPoint(random.Next(), presenceCount) - 1;
      sample = draws.size();
    }
    const std::span<const SampledRow> rows = allPoints ? sampler_->All() : sampler_->Of(draws);

    PartialAreaResult result;
    result.threshold = t;
    // A threshold above 1 is reached by no count.
    const ExactFigures figures = t > 1 ? ExactFigures{} : ExactPassFigures(table_, rows, sample, threshold.Of(t));
    // Thrown before anything of this pass is written; earlier passes are already out.
    if (!figures.reached) throw Error(NoPointReachesMessage(iteration, t, sample == 0, presenceCount));
    result.crossingX = figures.crossingX;
    result.firstPoint = {figures.firstX, figures.firstY};
    result.modelArea = figures.modelArea;
    result.randomArea = figures.randomArea;
    result.ratio = figures.ratio;

    const bool keepWalk = iteration == 0 && loop.KeepsFirstCurve();
    const bool formatBlock = context.coordinatesFile.IsOpen();
    if (keepWalk) {
      EveryPointAfter(table_, rows, figures, sample, [&](double x, double y) { result.walkPoints.emplace_back(x, y); });
      if (formatBlock) block.Build(iteration, result);
    } else if (formatBlock) {
      // Room for the classes after the first point plus the crossing and the first point: with 10
      // classes and firstRow 3, 6 + 2 = 8.
      block.Begin(iteration, classes - static_cast<std::size_t>(figures.firstRow + 1) + 2);
      block.Add(result.crossingX, t);
      block.Add(result.firstPoint.first, result.firstPoint.second);
      // Points go straight into the block, so a pass whose walk is not kept never holds them as a
      // vector.
      EveryPointAfter(table_, rows, figures, sample, [&](double x, double y) { block.Add(x, y); });
    }
    if (iteration == 0) {
      result.fullArea = ExactFullArea(table_, rows, sample);
      if (keepWalk) curve = WholeCurve(table_, rows, sample);
    }

    // Write comes first because the ratio it returns is the one recorded.
    const double ratio = loop.Write(result, formatBlock ? &block : nullptr);
    loop.Record(ratio, result, iteration == 0 ? &curve : nullptr, allPoints ? nullptr : &draws);
    // Only pass 0 has a whole curve, so its memory is released before the later passes.
    if (iteration == 0) std::vector<Point>().swap(curve);
    // Nothing in this loop advances state.currentIteration itself; counting the pass is left to
    // EndPass.
    loop.EndPass();
  }
}

void ExactEngine::EndRun(MainWindowState&, RunContext&, RunHost&) {}

}  // namespace tallyfold::analysis
