#include "analysis/BuildSensitivityAxis.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/RunContext.h"
#include "common/Error.h"
#include "analysis/MainWindowState.h"
#include "common/NumberForms.h"
#include "common/RunHost.h"

namespace tallyfold::analysis {

namespace {

constexpr const char* kClassCounts =
    "SELECT count(*), ClassID FROM IterationTable WHERE IterationNo = ? GROUP BY ClassID "
    "ORDER BY ClassID DESC";
constexpr const char* kSetShare =
    "UPDATE IterationTable SET Area = ? WHERE ClassID = ? AND IterationNo = ?";
constexpr const char* kClassShares =
    "SELECT ClassID, Area FROM IterationTable WHERE IterationNo = ? GROUP BY ClassID, Area "
    "ORDER BY ClassID DESC";

// Shares are meant to add up to 1; past this bound the sample is inconsistent.
constexpr double kShareBound = 1.001;
constexpr const char* kShareBoundMessage = "stop";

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

void BuildSensitivityAxis(MainWindowState& state, const RunContext& context, RunHost& host) {
  store::Connection& db = state.dbConnection;
  const std::int32_t iteration = state.currentIteration;
  const double divisor = iteration == 0 ? state.presenceCount : context.sampleSize;

  // Phase 1. The counts are all read before the first update changes the rows
  // the cursor groups.
  std::vector<std::pair<double, std::int32_t>> counts;  // (points, class)
  for (store::Cursor groups = db.Query(kClassCounts, {iteration}); !groups.AtEnd(); groups.Next()) {
    counts.emplace_back(groups.Real(1), SampledClass(groups, iteration, 2));
  }
  if (!counts.empty() && divisor == 0) {
    throw Error("Division by zero while computing the class shares of iteration " + NumberText(iteration) +
                ": it has sampled points but a divisor of 0");
  }
  for (const auto& [points, classId] : counts) {
    db.Execute(kSetShare, {points / divisor, classId, iteration});
  }

  // Phase 2. Each share is read back as the store holds it, so the running
  // share carries the rounding of the stored values.
  store::RowAdder rows = db.AddRows("YAxisTable");
  std::int64_t nextRank = context.lastClassId;
  double runningShare = 0;
  bool anyClass = false;
  std::int64_t lowestClass = 0;
  for (store::Cursor shares = db.Query(kClassShares, {iteration}); !shares.AtEnd(); shares.Next()) {
    const std::int32_t classId = SampledClass(shares, iteration, "ClassID");
    const double share = shares.Real("Area");
    for (; nextRank >= classId; --nextRank) {
      AddRow(rows, iteration, nextRank, nextRank > classId ? runningShare : runningShare + share);
    }
    runningShare += share;
    if (runningShare > kShareBound) host.ShowMessage(kShareBoundMessage);
    anyClass = true;
    lowestClass = classId;
  }

  // An empty sample (a pass that draws no point) reaches no class: every rank
  // gets sensitivity 0, from lastClassId down.
  const std::int64_t fillFrom = anyClass ? lowestClass - 1 : nextRank;
  for (std::int64_t rank = fillFrom; rank >= context.firstClassId; --rank) {
    AddRow(rows, iteration, rank, runningShare);
  }
}

}  // namespace tallyfold::analysis
