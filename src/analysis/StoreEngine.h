#pragma once

// The engine that keeps a run's tables in the working store, each step its
// statements: the window's engine, and the batch program's with --engine
// store. Writes through the connection it is given; after a good run the
// store is compacted and the connection opened again.

#include <optional>

#include "analysis/Engine.h"
#include "analysis/RunDriver.h"
#include "import/InputRows.h"
#include "store/Connection.h"

namespace tallyfold {
struct StoreState;
namespace analysis {

class StoreEngine : public Engine {
 public:
  explicit StoreEngine(store::Connection& db) : db_(db) {}
  // With tables already read (a prepared map): they go into the store in
  // place of the files' rows. `tables` must outlive the engine.
  StoreEngine(store::Connection& db, const importer::InputTables& tables) : db_(db), given_(&tables) {}
  bool KeepsStore() const override { return true; }
  void LoadPresences(MainWindowState& state, RunHost& host, const std::string& path) override;
  void LoadAreas(MainWindowState& state, RunHost& host, const std::string& path) override;
  void RenumberClasses(MainWindowState& state, RunHost& host) override;
  void BeginRun(MainWindowState& state, RunContext& context) override;
  std::int32_t BuildAreaAxis(MainWindowState& state, RunContext& context) override;
  void RunPasses(MainWindowState& state, RunContext& context, RunHost& host, PassLoop& loop) override;
  void EndRun(MainWindowState& state, RunContext& context, RunHost& host) override;

 private:
  store::Connection& db_;
  std::optional<store::RowAdder> ratios_;  // on RatioTable, open for the whole run
  std::optional<store::RowAdder> sample_;  // on IterationTable, per pass
  const importer::InputTables* given_ = nullptr;
};

// A run with the store engine, through state.dbConnection; as RunWithEngine.
RunEnd RunGenerate(StoreState& state, RunHost& host, RunRecord* record = nullptr);

}  // namespace analysis
}  // namespace tallyfold
