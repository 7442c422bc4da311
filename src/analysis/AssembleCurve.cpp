#include "analysis/AssembleCurve.h"

#include <cstdint>

#include "analysis/MainWindowState.h"
#include "analysis/RunContext.h"
#include "store/Connection.h"

namespace tallyfold::analysis {

namespace {

constexpr const char* kClear = "DELETE FROM CoordinateTable";
constexpr const char* kClassPoints =
    "INSERT INTO CoordinateTable (ClassID, XValue) SELECT ClassID, PropArea FROM ThresholdTable";
constexpr const char* kStamp = "UPDATE CoordinateTable SET IterationNo = ?";
// Matches on ClassID alone: YAxisTable holds the current pass's rows only.
constexpr const char* kSensitivities =
    "UPDATE CoordinateTable SET YValue = YAxisTable.YValue FROM YAxisTable "
    "WHERE CoordinateTable.ClassID = YAxisTable.ClassID";

}  // namespace

void AssembleCurve(store::Connection& db, MainWindowState& state, const RunContext& context) {
  db.Execute(kClear);
  db.Execute(kClassPoints);
  db.Execute(kStamp, {state.currentIteration});
  db.Execute(kSensitivities);

  // Added after the joined update, so no YAxisTable row can reach it.
  store::RowAdder origin = db.AddRows("CoordinateTable");
  origin.Begin();
  origin.Set("IterationNo", state.currentIteration);
  origin.Set("ClassID", static_cast<std::int64_t>(context.lastClassId) + 1);
  origin.Set("XValue", 0.0);
  origin.Set("YValue", 0.0);
  origin.Commit();
}

}  // namespace tallyfold::analysis
