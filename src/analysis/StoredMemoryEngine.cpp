#include "analysis/StoredMemoryEngine.h"

#include <algorithm>
#include <chrono>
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
#include "common/Error.h"
#include "common/NumberForms.h"
#include "common/RunHost.h"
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

// A table's rows, any run of them into any sink: into the store, or into a
// new one.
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

// Passes rows on, counting them in `rowsIn` a few thousand at a time, and
// throws once `cancel` is set: the filling of a new store that is dropped
// ends at once.
class CountingRows : public store::RowSink {
 public:
  CountingRows(store::RowSink& rows, std::atomic<std::int64_t>& rowsIn, const std::atomic<bool>& cancel,
               std::function<void()> counted = {})
      : rows_(rows), rowsIn_(rowsIn), cancel_(cancel), counted_(std::move(counted)) {}

  void Add(std::initializer_list<store::CellValue> values) override {
    rows_.Add(values);
    if (++pending_ == kRowsACount) Count();
  }
  void Finish() override {
    rows_.Finish();
    Count();
  }

 private:
  static constexpr std::int64_t kRowsACount = 1 << 14;
  void Count() {
    if (cancel_.load(std::memory_order_relaxed)) throw Error("The working store's rows were dropped");
    rowsIn_.fetch_add(pending_, std::memory_order_relaxed);
    pending_ = 0;
    if (counted_) counted_();
  }

  store::RowSink& rows_;
  std::atomic<std::int64_t>& rowsIn_;
  const std::atomic<bool>& cancel_;
  std::function<void()> counted_;
  std::int64_t pending_ = 0;
};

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

StoredMemoryEngine::StoredMemoryEngine(store::Connection& db, unsigned threads) : db_(db), memory_(threads) {}

void StoredMemoryEngine::RunPasses(MainWindowState& state, RunContext& context, RunHost& host, PassLoop& loop) {
  StartFresh(state);
  KeepingLoop keeping(loop, ratios_, lastAllPoints_, lastDraws_);
  try {
    memory_.RunPasses(state, context, host, keeping);
  } catch (const std::exception&) {
    // A failed run writes nothing: the new store goes at once, not after
    // the run's messages. The end of the passes is no failure.
    DropFresh();
    throw;
  }
}

std::vector<double> StoredMemoryEngine::PropArea() const {
  const MemoryEngine::Curve& curve = memory_.AreaCurve();
  std::vector<double> propArea(memory_.Areas().size());
  for (std::size_t i = 0; i < propArea.size(); ++i) propArea[memory_.AxisRow(i)] = curve.x[i + 1];
  return propArea;
}

void StoredMemoryEngine::StartFresh(MainWindowState& state) {
  DropFresh();
  propArea_ = PropArea();
  rowsIn_ = 0;
  inputRows_ = 0;
  cancelInputs_ = false;
  inputsDone_ = false;
  inputsFailure_ = nullptr;
  try {
    copy_.emplace(state.storeFolder, state.storeFileName);
    fresh_ = store::FreshStore::Of(db_, copy_->Path());
  } catch (const std::exception&) {
    // As a compaction would fail (a compaction's leftover stands there); the
    // rows are still to be written.
  }
  if (!fresh_) {
    copy_.reset();
    return;
  }
  // The input tables are known before the first pass: they are written while
  // the passes run.
  inputs_ = std::jthread([this] {
    try {
      const auto add = [this](const TableRows& rows) {
        store::BulkRows adder = fresh_->Rows(rows.table);
        CountingRows counting(adder, rowsIn_, cancelInputs_);
        rows.write(counting, 0, rows.count);
        counting.Finish();
        fresh_->Index(rows.table);
      };
      const auto distinct = DistinctClasses(memory_);
      const TableRows inputs[] = {PredictedRows(memory_), ThresholdRows(memory_, propArea_),
                                  TempRows(memory_, distinct)};
      inputRows_ = static_cast<std::int64_t>(inputs[0].count + inputs[1].count + inputs[2].count);
      for (const TableRows& rows : inputs) add(rows);
    } catch (...) {
      inputsFailure_ = std::current_exception();
    }
    const std::lock_guard lock(inputsMutex_);
    inputsDone_ = true;
    inputsOver_.notify_all();
  });
}

void StoredMemoryEngine::DropFresh() {
  if (inputs_.joinable()) {
    cancelInputs_ = true;
    if (fresh_) fresh_->Interrupt();
    inputs_.join();
  }
  fresh_.reset();
  copy_.reset();
}

StoredMemoryEngine::~StoredMemoryEngine() { DropFresh(); }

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
  store::Connection& db = db_;
  store::Transaction transaction(db);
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
  transaction.Commit();
}

void StoredMemoryEngine::WriteFresh(MainWindowState& state, const RunContext& context, RunHost& host) {
  // As a compaction shows it.
  struct Busy {
    RunHost& host;
    explicit Busy(RunHost& h) : host(h) { host.SetBusyPointer(true); }
    ~Busy() { host.SetBusyPointer(false); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
  } busy(host);
  const LastPass pass = LastPassRows(state, context);
  const TableRows last[] = {RatioRows(ratios_), YAxisRows(pass.yRows, pass.last),
                            CoordinateRows(memory_, propArea_, pass.yRows, pass.last, context.lastClassId)};
  const auto lastRows = static_cast<std::int64_t>(last[0].count + last[1].count + last[2].count);
  const auto show = [&] {
    host.ShowSaving(rowsIn_.load(std::memory_order_relaxed), inputRows_.load(std::memory_order_relaxed) + lastRows);
  };
  show();
  {
    std::unique_lock lock(inputsMutex_);
    while (!inputsOver_.wait_for(lock, std::chrono::milliseconds(100), [this] { return inputsDone_; })) {
      lock.unlock();
      show();
      lock.lock();
    }
  }
  inputs_.join();
  if (inputsFailure_) std::rethrow_exception(inputsFailure_);
  for (const TableRows& rows : last) {
    store::BulkRows adder = fresh_->Rows(rows.table);
    CountingRows counting(adder, rowsIn_, cancelInputs_, show);
    rows.write(counting, 0, rows.count);
    counting.Finish();
  }
  fresh_->Finish();
  fresh_.reset();
  show();
  db_.Close();
  try {
    store::RequireStoreAlone(copy_->Store());
    copy_->Replace();
  } catch (...) {
    copy_.reset();
    db_ = store::Connection::Open(state.StorePath());
    throw;
  }
  copy_.reset();
  db_ = store::Connection::Open(state.StorePath());
}

void StoredMemoryEngine::EndRun(MainWindowState& state, RunContext& context, RunHost& host) {
  memory_.EndRun(state, context, host);
  // With no pass the last pass's tables keep rows of an earlier run, which
  // the new store would have to copy.
  if (fresh_ && !ratios_.empty()) {
    try {
      WriteFresh(state, context, host);
    } catch (...) {
      DropFresh();
      throw;
    }
    return;
  }
  DropFresh();
  WriteStore(state, context);
  db_.Close();
  // A failed compaction only sets runFailed; the run itself is done.
  if (!CompactDB(state.storeFolder, state.storeFileName, [&host](bool busy) { host.SetBusyPointer(busy); })) {
    state.runFailed = true;
  }
  db_ = store::Connection::Open(state.StorePath());
}

std::optional<importer::InputNotes> StoredMemoryEngine::InputNotes() const {
  importer::InputNotes notes = importer::NotesOfRows(memory_.Presences(), memory_.Areas());
  notes.notNumbers = memory_.NotNumbers();
  return notes;
}

}  // namespace tallyfold::analysis
