#include "analysis/BuildSensitivityAxis.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/MainWindowState.h"
#include "analysis/PassArithmetic.h"
#include "analysis/RunContext.h"
#include "common/Error.h"
#include "common/NumberForms.h"
#include "common/RunHost.h"
#include "store/Connection.h"

namespace tallyfold::analysis {

namespace {

constexpr const char* kClassCounts =
    "SELECT count(*), ClassID FROM IterationTable WHERE IterationNo = ? GROUP BY ClassID "
    "ORDER BY ClassID DESC";
constexpr const char* kSetShare = "UPDATE IterationTable SET Area = ? WHERE ClassID = ? AND IterationNo = ?";
std::int32_t SampledClass(const store::Cursor& cursor, std::int32_t iteration, store::Field field) {
  if (cursor.IsNull(field)) {
    throw Error("A presence point of iteration " + NumberText(iteration) +
                " has no class rank (ClassID holds no value)");
  }
  return cursor.Whole(field);
}

void AddRow(store::RowAdder& rows, std::int32_t iteration, std::int64_t rank, double yValue) {
  rows.Begin();
  rows.Set("IterationNo", iteration);
  rows.Set("ClassID", rank);
  rows.Set("YValue", yValue);
  rows.Commit();
}

}  // namespace

void BuildSensitivityAxis(store::Connection& db, MainWindowState& state, const RunContext& context, RunHost& host) {
  const std::int32_t iteration = state.currentIteration;
  const double divisor = ShareDivisor(iteration, state.presenceCount, context.sampleSize);

  // Phase 1. The counts are all read before the first update changes the rows
  // the cursor groups.
  std::vector<std::pair<std::int64_t, std::int32_t>> counts;  // (points, class), highest class first
  for (store::Cursor groups = db.Query(kClassCounts, {iteration}); !groups.AtEnd(); groups.Next()) {
    counts.emplace_back(static_cast<std::int64_t>(groups.Real(1)), SampledClass(groups, iteration, 2));
  }
  if (!counts.empty() && divisor == 0) {
    throw Error("Division by zero while computing the class shares of iteration " + NumberText(iteration) +
                ": it has sampled points but a divisor of 0");
  }
  for (const auto& [points, classId] : counts) {
    db.Execute(kSetShare, {static_cast<double>(points) / divisor, classId, iteration});
  }

  // Phase 2. The sensitivity at a rank is one quotient of whole counts, not a
  // sum of rounded shares, which would fall short of a share the sample
  // reaches exactly (72 of 80 points would not reach 0.9).
  store::RowAdder rows = db.AddRows("YAxisTable");
  std::int64_t nextRank = context.lastClassId;
  std::int64_t pointsAtOrAbove = 0;
  for (const auto& [points, classId] : counts) {
    for (; nextRank >= classId; --nextRank) {
      AddRow(rows, iteration, nextRank,
             Sensitivity(nextRank > classId ? pointsAtOrAbove : pointsAtOrAbove + points, divisor));
    }
    pointsAtOrAbove += points;
    if (Sensitivity(pointsAtOrAbove, divisor) > kShareBound) host.ShowMessage(kShareBoundMessage);
  }

  // An empty sample (a pass that draws no point) reaches no class: every rank
  // gets sensitivity 0, from lastClassId down.
  const std::int64_t fillFrom = counts.empty() ? nextRank : static_cast<std::int64_t>(counts.back().second) - 1;
  for (std::int64_t rank = fillFrom; rank >= context.firstClassId; --rank) {
    AddRow(rows, iteration, rank, Sensitivity(pointsAtOrAbove, divisor));
  }
}

}  // namespace tallyfold::analysis
