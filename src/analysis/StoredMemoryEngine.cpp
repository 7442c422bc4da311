#include "analysis/StoredMemoryEngine.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <utility>

#include "analysis/MainWindowState.h"
#include "analysis/PassArithmetic.h"
#include "analysis/RunContext.h"
#include "common/NumberForms.h"
#include "common/RunHost.h"
#include "store/CompactDB.h"
#include "store/Connection.h"

namespace tallyfold::analysis {

namespace {

using importer::AreaRow;
using importer::PresenceRow;

// The driver's loop, keeping what the store is to hold of each pass.
class KeepingLoop : public PassLoop {
 public:
  KeepingLoop(PassLoop& loop, std::vector<double>& ratios, bool& allPoints, std::vector<std::int32_t>& draws)
      : loop_(loop), ratios_(ratios), allPoints_(allPoints), draws_(draws) {}

  bool Continue() override { return loop_.Continue(); }
  double Bound() override { return loop_.Bound(); }
  double Threshold() override { return loop_.Threshold(); }
  bool SaveChecked() override { return loop_.SaveChecked(); }
  void BeginPass() override { loop_.BeginPass(); }
  double Write(const PartialAreaResult& result, const CoordinatesBlock* block) override {
    return loop_.Write(result, block);
  }
  void Record(double ratio, const PartialAreaResult& result, std::vector<Point>* curve,
              const std::vector<std::int32_t>* draws) override {
    ratios_.push_back(ratio);
    allPoints_ = draws == nullptr;
    if (draws != nullptr) draws_.assign(draws->begin(), draws->end());
    loop_.Record(ratio, result, curve, draws);
  }
  void EndPass() override { loop_.EndPass(); }

 private:
  PassLoop& loop_;
  std::vector<double>& ratios_;
  bool& allPoints_;
  std::vector<std::int32_t>& draws_;
};

void Add(store::RowAdder& rows, std::initializer_list<std::pair<const char*, double>> fields) {
  rows.Begin();
  for (const auto& [field, value] : fields) rows.Set(field, value);
  rows.Commit();
}

// The sensitivity rows of BuildSensitivityAxis for one sample: a row for every
// rank from the highest down, each the share of the sample at or above it.
std::vector<std::pair<std::int64_t, double>> SensitivityRows(const std::vector<std::int32_t>& sampleRanks,
                                                             const RunContext& context, double divisor) {
  std::map<std::int32_t, std::int64_t, std::greater<>> perClass;
  for (const std::int32_t rank : sampleRanks) ++perClass[rank];
  std::vector<std::pair<std::int64_t, double>> rows;
  std::int64_t nextRank = context.lastClassId;
  std::int64_t atOrAbove = 0;
  for (const auto& [classId, points] : perClass) {
    for (; nextRank >= classId; --nextRank) {
      rows.emplace_back(nextRank, Sensitivity(nextRank > classId ? atOrAbove : atOrAbove + points, divisor));
    }
    atOrAbove += points;
  }
  const std::int64_t fillFrom = perClass.empty() ? nextRank : static_cast<std::int64_t>(perClass.rbegin()->first) - 1;
  for (std::int64_t rank = fillFrom; rank >= context.firstClassId; --rank) {
    rows.emplace_back(rank, Sensitivity(atOrAbove, divisor));
  }
  return rows;
}

}  // namespace

void StoredMemoryEngine::LoadPresences(MainWindowState& state, RunHost& host, const std::string& path) {
  memory_.LoadPresences(state, host, path);
}

void StoredMemoryEngine::LoadAreas(MainWindowState& state, RunHost& host, const std::string& path) {
  memory_.LoadAreas(state, host, path);
}

void StoredMemoryEngine::RenumberClasses(MainWindowState& state, RunHost& host) {
  memory_.RenumberClasses(state, host);
}

void StoredMemoryEngine::BeginRun(MainWindowState& state, RunContext& context) {
  ratios_.clear();
  memory_.BeginRun(state, context);
}

std::int32_t StoredMemoryEngine::BuildAreaAxis(MainWindowState& state, RunContext& context) {
  return memory_.BuildAreaAxis(state, context);
}

void StoredMemoryEngine::RunPasses(MainWindowState& state, RunContext& context, RunHost& host, PassLoop& loop) {
  KeepingLoop keeping(loop, ratios_, lastAllPoints_, lastDraws_);
  memory_.RunPasses(state, context, host, keeping);
}

void StoredMemoryEngine::WriteStore(MainWindowState& state, const RunContext& context) {
  store::Connection& db = state.dbConnection;
  const std::vector<PresenceRow>& presences = memory_.Presences();
  const std::vector<AreaRow>& areas = memory_.Areas();
  const std::vector<std::int32_t>& presenceRanks = memory_.PresenceRanks();
  const std::vector<std::int32_t>& areaRanks = memory_.AreaRanks();

  store::Batch batch(db);
  for (const char* table : {"PredictedTable", "ThresholdTable", "TempTable", "IterationTable", "RatioTable"}) {
    db.Execute(std::string("DELETE FROM ") + table);
  }

  {
    store::RowAdder rows = db.AddRows("PredictedTable");
    for (std::size_t i = 0; i < presences.size(); ++i) {
      rows.Begin();
      rows.Set("PointID", presences[i].pointId);
      rows.Set("OldClassID", presences[i].oldClassId);
      rows.Set("ClassID", presenceRanks[i]);
      rows.Commit();
    }
  }

  // The area axis as BuildAreaAxis forms it: rows by descending class, rows
  // of one class in file order; the shares by the same divisions.
  std::vector<std::size_t> order(areas.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return areaRanks[a] > areaRanks[b]; });
  std::vector<std::int32_t> classIds(order.size());
  std::vector<double> pixels(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    classIds[i] = areaRanks[order[i]];
    pixels[i] = areas[order[i]].noOfPixel;
  }
  std::vector<double> atOrAbove(order.size());
  const double totalPixels = PixelsAtOrAbove(classIds, pixels, atOrAbove);
  // The statement joins the total into its text.
  const double divisor = ReadBack(totalPixels);
  std::vector<double> propArea(areas.size());
  for (std::size_t i = 0; i < order.size(); ++i) propArea[order[i]] = atOrAbove[i] / totalPixels;
  {
    store::RowAdder rows = db.AddRows("ThresholdTable");
    for (std::size_t i = 0; i < areas.size(); ++i) {
      rows.Begin();
      rows.Set("OldClassID", areas[i].oldClassId);
      rows.Set("NoOfPixel", areas[i].noOfPixel);
      rows.Set("ClassID", areaRanks[i]);
      rows.Set("ClassArea", areas[i].noOfPixel / divisor);
      rows.Set("PropArea", propArea[i]);
      rows.Commit();
    }
  }

  {
    // One row per distinct class value of the areas, one per point, and the
    // row without a value that ranks the lowest value 1.
    store::RowAdder rows = db.AddRows("TempTable");
    std::vector<std::pair<std::int32_t, std::int32_t>> distinct;
    distinct.reserve(areas.size());
    for (std::size_t i = 0; i < areas.size(); ++i) distinct.emplace_back(areas[i].oldClassId, areaRanks[i]);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    for (const auto& [value, rank] : distinct) Add(rows, {{"OldClassID", value}, {"NewClassID", rank}});
    for (std::size_t i = 0; i < presences.size(); ++i) {
      Add(rows, {{"OldClassID", presences[i].oldClassId}, {"NewClassID", presenceRanks[i]}});
    }
    std::optional<std::int32_t> lowest;
    for (const auto& [value, rank] : distinct) lowest = lowest ? std::min(*lowest, value) : value;
    for (const PresenceRow& row : presences) lowest = lowest ? std::min(*lowest, row.oldClassId) : row.oldClassId;
    if (lowest && *lowest != 0) Add(rows, {{"NewClassID", 0}});
  }

  {
    store::RowAdder rows = db.AddRows("RatioTable");
    for (std::size_t i = 0; i < ratios_.size(); ++i) {
      Add(rows, {{"IterationNo", static_cast<double>(i)}, {"AUCRatio", ratios_[i]}});
    }
  }

  // The last pass's sensitivity axis and curve; with no pass they stay as the
  // store engine leaves them, untouched by the run.
  if (!ratios_.empty()) {
    const auto last = static_cast<std::int32_t>(ratios_.size() - 1);
    std::vector<std::int32_t> sampleRanks;
    if (lastAllPoints_) {
      sampleRanks = presenceRanks;
    } else {
      sampleRanks.reserve(lastDraws_.size());
      for (const std::int32_t point : lastDraws_) sampleRanks.push_back(presenceRanks[static_cast<std::size_t>(point)]);
    }
    const auto yRows =
        SensitivityRows(sampleRanks, context, ShareDivisor(last, state.presenceCount, context.sampleSize));
    db.Execute("DELETE FROM YAxisTable");
    {
      store::RowAdder rows = db.AddRows("YAxisTable");
      for (const auto& [rank, y] : yRows) {
        rows.Begin();
        rows.Set("IterationNo", last);
        rows.Set("ClassID", rank);
        rows.Set("YValue", y);
        rows.Commit();
      }
    }
    // The rows run down one rank at a time: a rank's row is found by its
    // distance from the first.
    const auto yOf = [&](std::int64_t rank) -> std::optional<double> {
      if (yRows.empty()) return std::nullopt;
      const std::int64_t at = yRows.front().first - rank;
      if (at < 0 || at >= static_cast<std::int64_t>(yRows.size())) return std::nullopt;
      return yRows[static_cast<std::size_t>(at)].second;
    };
    db.Execute("DELETE FROM CoordinateTable");
    store::RowAdder rows = db.AddRows("CoordinateTable");
    for (std::size_t i = 0; i < areas.size(); ++i) {
      rows.Begin();
      rows.Set("IterationNo", last);
      rows.Set("ClassID", areaRanks[i]);
      rows.Set("XValue", propArea[i]);
      if (const auto y = yOf(areaRanks[i])) rows.Set("YValue", *y);
      rows.Commit();
    }
    rows.Begin();
    rows.Set("IterationNo", last);
    rows.Set("ClassID", static_cast<std::int64_t>(context.lastClassId) + 1);
    rows.Set("XValue", 0.0);
    rows.Set("YValue", 0.0);
    rows.Commit();
  }
  batch.Commit();
}

void StoredMemoryEngine::EndRun(MainWindowState& state, RunContext& context, RunHost& host) {
  memory_.EndRun(state, context, host);
  WriteStore(state, context);
  state.dbConnection.Close();
  // A failed compaction only sets runFailed; the run itself is done.
  if (!CompactDB(state.storeFolder, state.storeFileName, [&host](bool busy) { host.SetBusyPointer(busy); })) {
    state.runFailed = true;
  }
  state.dbConnection = store::Connection::Open(state.StorePath());
}

}  // namespace tallyfold::analysis
