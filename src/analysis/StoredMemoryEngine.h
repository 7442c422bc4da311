#pragma once

// The window's engine: the memory engine's run, on every core, and at its end
// the working store as the store engine leaves it for the same inputs and
// seed: the two input tables and TempTable as the run left them, every
// RatioTable row, an empty IterationTable, and the last pass's YAxisTable and
// CoordinateTable rows. SQLite writes the whole store anew, in compact form,
// into a copy claimed beside it (FreshStore): the input tables on a thread and
// connection of their own while the passes run, the ratios and the last
// pass's tables when they are over (done or stopped); then the connection
// closes, the copy is renamed over the store file and a new connection
// opened: what a store engine run leaves after its compaction, written once.
// A store whose copy cannot be claimed or that holds more than the store's
// tables, and a run without a pass, take the store engine's way: the rows in
// one transaction, then close, compaction, reconnection. A failed run writes
// nothing: the store keeps what the run before left.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/MemoryEngine.h"
#include "store/CompactDB.h"
#include "store/Connection.h"
#include "store/FreshStore.h"

namespace tallyfold::analysis {

class StoredMemoryEngine : public Engine {
 public:
  // Writes the store through `db`; threads: 0 for every core, as MemoryEngine.
  explicit StoredMemoryEngine(store::Connection& db, unsigned threads = 0);
  ~StoredMemoryEngine() override;
  StoredMemoryEngine(const StoredMemoryEngine&) = delete;
  StoredMemoryEngine& operator=(const StoredMemoryEngine&) = delete;

  // The run's rows, as the memory engine read them.
  const MemoryEngine& Memory() const { return memory_; }
  bool KeepsStore() const override { return true; }
  void LoadPresences(MainWindowState& state, RunHost& host, const std::string& path) override;
  void LoadAreas(MainWindowState& state, RunHost& host, const std::string& path) override;
  void RenumberClasses(MainWindowState& state, RunHost& host) override;
  void BeginRun(MainWindowState& state, RunContext& context) override;
  std::int32_t BuildAreaAxis(MainWindowState& state, RunContext& context) override;
  void RunPasses(MainWindowState& state, RunContext& context, RunHost& host, PassLoop& loop) override;
  void EndRun(MainWindowState& state, RunContext& context, RunHost& host) override;
  std::optional<importer::InputNotes> InputNotes() const override;

 private:
  // What the store keeps of the last pass written.
  struct LastPass {
    std::int32_t last = -1;
    std::vector<std::pair<std::int64_t, double>> yRows;
  };
  LastPass LastPassRows(const MainWindowState& state, const RunContext& context) const;
  // Each area row's share of the area axis, by file row.
  std::vector<double> PropArea() const;
  // Claims the new store and fills its input tables beside the passes.
  void StartFresh(MainWindowState& state);
  // Ends the filling of the input tables, dropping the new store.
  void DropFresh();
  // The new store finished and put in the old one's place.
  void WriteFresh(MainWindowState& state, const RunContext& context, RunHost& host);
  void WriteStore(MainWindowState& state, const RunContext& context);

  store::Connection& db_;
  MemoryEngine memory_;
  std::vector<double> ratios_;
  // The last written pass's sample: every point (pass 0) or its draws.
  bool lastAllPoints_ = true;
  std::vector<std::int32_t> lastDraws_;
  std::vector<double> propArea_;
  std::optional<StoreCopy> copy_;
  std::optional<store::FreshStore> fresh_;
  // The rows in the new store so far, the rows of its input tables, and
  // whether those are done.
  std::atomic<std::int64_t> rowsIn_{0};
  std::atomic<std::int64_t> inputRows_{0};
  std::atomic<bool> cancelInputs_{false};
  std::mutex inputsMutex_;
  std::condition_variable inputsOver_;
  bool inputsDone_ = false;
  std::exception_ptr inputsFailure_;
  // Last, so that it is joined before what it reads goes.
  std::jthread inputs_;
};

}  // namespace tallyfold::analysis
