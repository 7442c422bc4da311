#include "analysis/StoredMemoryEngine.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "analysis/MainWindowState.h"
#include "analysis/PassArithmetic.h"
#include "analysis/RunContext.h"
#include "common/NumberForms.h"
#include "common/RunHost.h"
#include "common/RunOnThreads.h"
#include "store/CompactDB.h"
#include "store/Connection.h"
#include "store/StoreImage.h"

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
  bool KeepsFirstCurve() override { return loop_.KeepsFirstCurve(); }
  void EndPass() override { loop_.EndPass(); }

 private:
  PassLoop& loop_;
  std::vector<double>& ratios_;
  bool& allPoints_;
  std::vector<std::int32_t>& draws_;
};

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

// A table's rows, any run of them into any sink: the same rows whole into
// the store, or in parts into an image.
struct TableRows {
  const char* table;
  std::size_t count;
  std::function<void(store::RowSink& rows, std::size_t begin, std::size_t end)> write;
};

TableRows PredictedRows(const MemoryEngine& memory) {
  return {"PredictedTable", memory.Presences().size(),
          [&memory](store::RowSink& rows, std::size_t begin, std::size_t end) {
            const std::vector<PresenceRow>& presences = memory.Presences();
            for (std::size_t i = begin; i < end; ++i) {
              rows.Add({presences[i].pointId, presences[i].oldClassId, memory.PresenceRanks()[i]});
            }
          }};
}

// ClassArea by the divisor the statement binds (the total as its text reads
// back), PropArea the area axis's share of the row.
TableRows ThresholdRows(const MemoryEngine& memory, const std::vector<double>& propArea) {
  const double divisor = ReadBack(memory.AreaCurve().totalPixels);
  return {
      "ThresholdTable", memory.Areas().size(),
      [&memory, &propArea, divisor](store::RowSink& rows, std::size_t begin, std::size_t end) {
        const std::vector<AreaRow>& areas = memory.Areas();
        const std::vector<std::int32_t>& areaRanks = memory.AreaRanks();
        for (std::size_t i = begin; i < end; ++i) {
          rows.Add({areas[i].oldClassId, areas[i].noOfPixel, areaRanks[i], areas[i].noOfPixel / divisor, propArea[i]});
        }
      }};
}

// Each distinct class value of the areas with its rank, by value.
std::vector<std::pair<std::int32_t, std::int32_t>> DistinctClasses(const MemoryEngine& memory) {
  const std::vector<AreaRow>& areas = memory.Areas();
  std::vector<std::pair<std::int32_t, std::int32_t>> distinct;
  distinct.reserve(areas.size());
  for (std::size_t i = 0; i < areas.size(); ++i) distinct.emplace_back(areas[i].oldClassId, memory.AreaRanks()[i]);
  // Area files mostly come sorted by class already.
  if (!std::is_sorted(distinct.begin(), distinct.end())) std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  return distinct;
}

// One row per distinct class value of the areas, one per point, and the row
// without a value that ranks the lowest value 1.
TableRows TempRows(const MemoryEngine& memory, const std::vector<std::pair<std::int32_t, std::int32_t>>& distinct) {
  const std::vector<PresenceRow>& presences = memory.Presences();
  std::optional<std::int32_t> lowest;
  if (!distinct.empty()) lowest = distinct.front().first;
  for (const PresenceRow& row : presences) lowest = lowest ? std::min(*lowest, row.oldClassId) : row.oldClassId;
  const bool lowestRow = lowest && *lowest != 0;
  return {"TempTable", distinct.size() + presences.size() + (lowestRow ? 1 : 0),
          [&memory, &distinct](store::RowSink& rows, std::size_t begin, std::size_t end) {
            const std::vector<PresenceRow>& points = memory.Presences();
            for (std::size_t i = begin; i < end; ++i) {
              if (i < distinct.size()) {
                rows.Add({distinct[i].first, distinct[i].second});
              } else if (const std::size_t point = i - distinct.size(); point < points.size()) {
                rows.Add({points[point].oldClassId, memory.PresenceRanks()[point]});
              } else {
                rows.Add({nullptr, std::int32_t{0}});
              }
            }
          }};
}

TableRows RatioRows(const std::vector<double>& ratios) {
  return {"RatioTable", ratios.size(), [&ratios](store::RowSink& rows, std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) rows.Add({static_cast<std::int64_t>(i), ratios[i]});
          }};
}

// The last pass's sensitivity axis.
TableRows YAxisRows(const std::vector<std::pair<std::int64_t, double>>& yRows, std::int32_t last) {
  return {"YAxisTable", yRows.size(), [&yRows, last](store::RowSink& rows, std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) rows.Add({last, yRows[i].first, yRows[i].second});
          }};
}

// The last pass's curve: a row per area row, with the axis's value at its
// class, and the origin's row.
TableRows CoordinateRows(const MemoryEngine& memory, const std::vector<double>& propArea,
                         const std::vector<std::pair<std::int64_t, double>>& yRows, std::int32_t last,
                         std::int64_t lastClassId) {
  return {"CoordinateTable", memory.AreaRanks().size() + 1,
          [&memory, &propArea, &yRows, last, lastClassId](store::RowSink& rows, std::size_t begin, std::size_t end) {
            // The rows run down one rank at a time: a rank's row is found by
            // its distance from the first.
            const auto yOf = [&](std::int64_t rank) -> store::CellValue {
              if (yRows.empty()) return nullptr;
              const std::int64_t at = yRows.front().first - rank;
              if (at < 0 || at >= static_cast<std::int64_t>(yRows.size())) return nullptr;
              return yRows[static_cast<std::size_t>(at)].second;
            };
            const std::vector<std::int32_t>& areaRanks = memory.AreaRanks();
            for (std::size_t i = begin; i < end; ++i) {
              if (i < areaRanks.size()) {
                rows.Add({last, areaRanks[i], propArea[i], yOf(areaRanks[i])});
              } else {
                rows.Add({last, lastClassId + 1, 0.0, 0.0});
              }
            }
          }};
}

// The rows whole into a table of the open store.
void AddToStore(store::Connection& db, const TableRows& rows) {
  store::BulkRows adder = db.AddRowsInBulk(rows.table);
  rows.write(adder, 0, rows.count);
  adder.Finish();
}

// Runs every task on a thread of its own; the first failure is passed on.
void RunAtOnce(const std::vector<std::function<void()>>& tasks) {
  RunOnThreads(tasks.size(), [&tasks](std::size_t t) { tasks[t](); });
}

// The rows into the image's table in parts side by side, then the table laid
// out.
void AddToImage(store::StoreImage& image, const TableRows& rows) {
  constexpr std::size_t kRowsAPart = 1 << 17;
  const std::size_t parts = std::clamp<std::size_t>(rows.count / kRowsAPart, 1, 8);
  std::vector<std::function<void()>> tasks;
  for (std::size_t part = 0; part < parts; ++part) {
    const std::size_t begin = rows.count * part / parts;
    const std::size_t end = rows.count * (part + 1) / parts;
    tasks.emplace_back([&image, &rows, begin, end] {
      store::RowSink& sink = image.Part(rows.table, begin);
      sink.Reserve(end - begin);
      rows.write(sink, begin, end);
    });
  }
  RunAtOnce(tasks);
  image.Rows(rows.table).Finish();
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

StoredMemoryEngine::StoredMemoryEngine(unsigned threads) : memory_(threads) {}
StoredMemoryEngine::~StoredMemoryEngine() = default;

void StoredMemoryEngine::RunPasses(MainWindowState& state, RunContext& context, RunHost& host, PassLoop& loop) {
  StartImage(state);
  KeepingLoop keeping(loop, ratios_, lastAllPoints_, lastDraws_);
  memory_.RunPasses(state, context, host, keeping);
}

std::vector<double> StoredMemoryEngine::PropArea() const {
  const MemoryEngine::Curve& curve = memory_.AreaCurve();
  std::vector<double> propArea(memory_.Areas().size());
  for (std::size_t i = 0; i < propArea.size(); ++i) propArea[memory_.AxisRow(i)] = curve.x[i + 1];
  return propArea;
}

void StoredMemoryEngine::StartImage(MainWindowState& state) {
  image_.reset();
  inputsFailure_ = nullptr;
  propArea_ = PropArea();
  // A compaction's leftover stops the image as it stops a compaction, but
  // the rows are still to be written.
  if (CompactionLeftover(state.storeFolder, state.storeFileName)) return;
  std::optional<store::StoreImage> image = store::StoreImage::Of(state.dbConnection.Handle());
  if (!image) return;
  image_ = std::make_unique<store::StoreImage>(std::move(*image));
  // The input tables are known before the first pass: they are laid out
  // while the passes run.
  inputs_ = std::jthread([this] {
    try {
      store::StoreImage& image = *image_;
      RunAtOnce({
          [&] { AddToImage(image, PredictedRows(memory_)); },
          [&] { AddToImage(image, ThresholdRows(memory_, propArea_)); },
          [&] {
            const auto distinct = DistinctClasses(memory_);
            AddToImage(image, TempRows(memory_, distinct));
          },
      });
    } catch (...) {
      inputsFailure_ = std::current_exception();
    }
  });
}

StoredMemoryEngine::LastPass StoredMemoryEngine::LastPassRows(const MainWindowState& state,
                                                              const RunContext& context) const {
  LastPass pass;
  if (ratios_.empty()) return pass;
  pass.last = static_cast<std::int32_t>(ratios_.size() - 1);
  std::vector<std::int32_t> sampleRanks;
  if (lastAllPoints_) {
    sampleRanks = memory_.PresenceRanks();
  } else {
    sampleRanks.reserve(lastDraws_.size());
    for (const std::int32_t point : lastDraws_) {
      sampleRanks.push_back(memory_.PresenceRanks()[static_cast<std::size_t>(point)]);
    }
  }
  pass.yRows = SensitivityRows(sampleRanks, context, ShareDivisor(pass.last, state.presenceCount, context.sampleSize));
  return pass;
}

void StoredMemoryEngine::WriteStore(MainWindowState& state, const RunContext& context) {
  store::Connection& db = state.dbConnection;
  store::Batch batch(db);
  // The whole write is one transaction: a cache that holds it all spares
  // writing pages out before the commit. The connection closes right after.
  db.Execute("PRAGMA cache_size=-262144");
  for (const char* table : {"PredictedTable", "ThresholdTable", "TempTable", "IterationTable", "RatioTable"}) {
    db.Execute(std::string("DELETE FROM ") + table);
  }
  const LastPass pass = LastPassRows(state, context);
  AddToStore(db, PredictedRows(memory_));
  AddToStore(db, ThresholdRows(memory_, propArea_));
  const auto distinct = DistinctClasses(memory_);
  AddToStore(db, TempRows(memory_, distinct));
  AddToStore(db, RatioRows(ratios_));
  // With no pass the last pass's tables stay as the store engine leaves them,
  // untouched by the run.
  if (!ratios_.empty()) {
    db.Execute("DELETE FROM YAxisTable");
    AddToStore(db, YAxisRows(pass.yRows, pass.last));
    db.Execute("DELETE FROM CoordinateTable");
    AddToStore(db, CoordinateRows(memory_, propArea_, pass.yRows, pass.last, context.lastClassId));
  }
  batch.Commit();
}

bool StoredMemoryEngine::WriteImage(MainWindowState& state, const RunContext& context, RunHost& host) {
  if (inputs_.joinable()) inputs_.join();
  const std::unique_ptr<store::StoreImage> image = std::move(image_);
  // With no pass the last pass's tables keep rows of an earlier run, which an
  // image would have to copy.
  if (!image || ratios_.empty() || CompactionLeftover(state.storeFolder, state.storeFileName)) return false;
  if (inputsFailure_) std::rethrow_exception(inputsFailure_);
  std::optional<StoreCopy> copy;
  try {
    copy.emplace(state.storeFolder, state.storeFileName);
  } catch (const std::exception&) {
    return false;  // as a compaction would fail; the rows are still to be written
  }
  // The input tables' pages go to the copy while the last pass's are laid out.
  const LastPass pass = LastPassRows(state, context);
  bool ahead = false;
  RunAtOnce({
      [&] {
        ahead = image->WriteAhead(copy->Fd(), copy->Store(),
                                  {"PredictedTable", "ThresholdTable", "TempTable", "IterationTable"});
      },
      [&] { AddToImage(*image, RatioRows(ratios_)); },
      [&] { AddToImage(*image, YAxisRows(pass.yRows, pass.last)); },
      [&] { AddToImage(*image, CoordinateRows(memory_, propArea_, pass.yRows, pass.last, context.lastClassId)); },
  });
  if (!ahead || !image->Representable()) return false;
  state.dbConnection.Close();
  try {
    WriteStoreImage(*copy, *image, [&host](bool busy) { host.SetBusyPointer(busy); });
  } catch (...) {
    state.dbConnection = store::Connection::Open(state.StorePath());
    throw;
  }
  state.dbConnection = store::Connection::Open(state.StorePath());
  return true;
}

void StoredMemoryEngine::EndRun(MainWindowState& state, RunContext& context, RunHost& host) {
  memory_.EndRun(state, context, host);
  if (WriteImage(state, context, host)) return;
  WriteStore(state, context);
  state.dbConnection.Close();
  // A failed compaction only sets runFailed; the run itself is done.
  if (!CompactDB(state.storeFolder, state.storeFileName, [&host](bool busy) { host.SetBusyPointer(busy); })) {
    state.runFailed = true;
  }
  state.dbConnection = store::Connection::Open(state.StorePath());
}

}  // namespace tallyfold::analysis
