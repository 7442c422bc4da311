#include "analysis/StoreEngine.h"

#include <vector>

#include "analysis/AssembleCurve.h"
#include "analysis/BuildAreaAxis.h"
#include "analysis/BuildSensitivityAxis.h"
#include "analysis/IntegratePartialArea.h"
#include "analysis/IterationSample.h"
#include "analysis/MainWindowState.h"
#include "analysis/RunContext.h"
#include "analysis/StoreRatios.h"
#include "analysis/StoreState.h"
#include "common/RunHost.h"
#include "import/LoadCsvTable.h"
#include "import/RenumberClasses.h"
#include "store/CompactDB.h"
#include "store/Connection.h"

namespace tallyfold::analysis {

namespace {

// Pass 0's whole curve, from the lowest class (x = 1) to the origin.
std::vector<Point> CurvePoints(store::Connection& db) {
  std::vector<Point> curve;
  auto cursor =
      db.Query("SELECT XValue, YValue FROM CoordinateTable WHERE YValue IS NOT NULL ORDER BY ClassID, XValue DESC");
  for (; !cursor.AtEnd(); cursor.Next()) curve.emplace_back(cursor.Real(1), cursor.Real(2));
  return curve;
}

}  // namespace

void StoreEngine::LoadPresences(MainWindowState& state, RunHost& host, const std::string& path) {
  if (given_ != nullptr) {
    importer::LoadGivenTable(db_, state, host, *given_, "PredictedTable", importer::kPointKind);
    return;
  }
  importer::LoadCsvTable(db_, state, host, path, "PredictedTable", importer::kPointKind);
}

void StoreEngine::LoadAreas(MainWindowState& state, RunHost& host, const std::string& path) {
  if (given_ != nullptr) {
    importer::LoadGivenTable(db_, state, host, *given_, "ThresholdTable", importer::kClassKind);
    return;
  }
  importer::LoadCsvTable(db_, state, host, path, "ThresholdTable", importer::kClassKind);
}

void StoreEngine::RenumberClasses(MainWindowState& state, RunHost& host) {
  importer::RenumberClasses(db_, state, host);
}

void StoreEngine::BeginRun(MainWindowState&, RunContext&) {
  store::Transaction transaction(db_);
  db_.Execute("DELETE FROM RatioTable");
  ratios_ = db_.AddRows("RatioTable");
  transaction.Commit();
}

std::int32_t StoreEngine::BuildAreaAxis(MainWindowState&, RunContext& context) {
  // One commit for the axis' rows; the guard commits on a failure too, so
  // what completed stays in the store.
  store::Transaction transaction(db_);
  db_.Execute("DELETE FROM IterationTable");
  analysis::BuildAreaAxis(db_, context);
  const std::int32_t classes = db_.Query("SELECT count(DISTINCT ClassID) FROM ThresholdTable").Whole(1);
  transaction.Commit();
  return classes;
}

void StoreEngine::RunPasses(MainWindowState& state, RunContext& context, RunHost& host, PassLoop& loop) {
  while (loop.Continue()) {
    loop.BeginPass();
    // A pass's thousands of statements commit once. The guard commits on a
    // failure too, so every statement that completed stays in the store; the
    // pump inside the transaction is harmless with the one connection.
    store::Transaction transaction(db_);
    context.random.Reseed();
    db_.Execute("DELETE FROM YAxisTable");
    DrawIterationSample(db_, state, context, sample_);
    BuildSensitivityAxis(db_, state, context, host);
    AssembleCurve(db_, state, context);
    const PartialAreaResult result = IntegratePartialArea(db_, state, state.currentIteration, loop.Threshold());
    const double ratio = loop.Write(result, nullptr);
    AddRatioRow(ratios_, state.currentIteration, ratio);
    if (state.currentIteration == 0) {
      std::vector<Point> curve = CurvePoints(db_);
      loop.Record(ratio, result, &curve, nullptr);
    } else {
      loop.Record(ratio, result, nullptr, nullptr);
    }
    sample_.reset();
    loop.EndPass();
    db_.Execute("DELETE FROM IterationTable");
    transaction.Commit();
  }
}

void StoreEngine::EndRun(MainWindowState& state, RunContext&, RunHost& host) {
  // Closing the connection ends the ratio cursor; the cursors go first so
  // that nothing of the connection is left when it closes.
  ratios_.reset();
  sample_.reset();
  db_.Close();
  // A failed compaction only sets runFailed; the run itself is done.
  if (!CompactDB(state.storeFolder, state.storeFileName, [&host](bool busy) { host.SetBusyPointer(busy); })) {
    state.runFailed = true;
  }
  db_ = store::Connection::Open(state.StorePath());
}

RunEnd RunGenerate(StoreState& state, RunHost& host, RunRecord* record) {
  StoreEngine engine(state.dbConnection);
  return RunWithEngine(engine, state, host, record);
}

}  // namespace tallyfold::analysis
