/*
 * Fills IterationTable with the current pass's sample. The first pass copies each row of
 * PredictedTable once; a later pass draws points at random, one query per draw. The row adder is
 * left open in the caller's optional when this returns.
 */
#include "analysis/IterationSample.h"

#include <optional>

#include "analysis/MainWindowState.h"
#include "analysis/PassArithmetic.h"
#include "analysis/RunContext.h"
#include "common/Error.h"
#include "common/NumberForms.h"
#include "store/Connection.h"

namespace tallyfold::analysis {

namespace {

constexpr const char* kAllPoints = "SELECT * FROM PredictedTable";
constexpr const char* kOnePoint = "SELECT * FROM PredictedTable WHERE PointID = ?";

// Copies a field as it stands: a field without a value stays without one.
void CopyWhole(store::RowAdder& sample, const store::Cursor& point, const char* field) {
  if (!point.IsNull(field)) sample.Set(field, point.Whole(field));
}

// A point without a class still gets its row, so it counts in the sample size.
void AddSampleRow(store::RowAdder& sample, std::int32_t iteration, const store::Cursor& point) {
  sample.Begin();
  sample.Set("IterationNo", iteration);
  CopyWhole(sample, point, "PointID");
  CopyWhole(sample, point, "ClassID");
  sample.Commit();
}

}  // namespace

void DrawIterationSample(store::Connection& db, MainWindowState& state, RunContext& context,
                         std::optional<store::RowAdder>& cursor) {
  const std::int32_t iteration = state.currentIteration;
  // The old adder is let go first; emplace alone would open the new one while the old still
  // existed.
  cursor.reset();
  cursor.emplace(db.AddRows("IterationTable"));
  store::RowAdder& sample = *cursor;

  if (context.isFirstPass) {
    for (store::Cursor points = db.Query(kAllPoints); !points.AtEnd(); points.Next()) {
      AddSampleRow(sample, iteration, points);
    }
    context.isFirstPass = false;
    return;
  }

  // Draws are with replacement: with a sample size of 3, draws 5, 2, 5 add three rows, two of them
  // for point 5.
  for (std::int32_t drawCount = 0; drawCount < context.sampleSize;) {
    const float r = context.random.Next();
    const std::int32_t pointId = DrawnPoint(r, state.presenceCount);
    store::Cursor point = db.Query(kOnePoint, {pointId});
    if (point.AtEnd()) {
      throw Error("Iteration " + NumberText(iteration) + " drew presence point " + NumberText(pointId) +
                  ", which is not among the " + NumberText(state.presenceCount) + " loaded presence points");
    }
    ++drawCount;
    AddSampleRow(sample, iteration, point);
  }
}

}  // namespace tallyfold::analysis
