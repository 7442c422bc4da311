#pragma once

// The engine that keeps a run's tables in the working store, each step its
// statements: the window's engine, and the batch program's with --engine
// store. Uses state.dbConnection; after a good run the store is compacted and
// reconnected.

#include "analysis/Engine.h"
#include "import/InputRows.h"

namespace tallyfold::analysis {

class StoreEngine : public Engine {
 public:
  StoreEngine() = default;
  // With tables already read (a prepared map): they go into the store in
  // place of the files' rows. `tables` must outlive the engine.
  explicit StoreEngine(const importer::InputTables& tables) : given_(&tables) {}

  bool KeepsStore() const override { return true; }
  void LoadPresences(MainWindowState& state, RunHost& host, const std::string& path) override;
  void LoadAreas(MainWindowState& state, RunHost& host, const std::string& path) override;
  void RenumberClasses(MainWindowState& state, RunHost& host) override;
  void BeginRun(MainWindowState& state, RunContext& context) override;
  std::int32_t BuildAreaAxis(MainWindowState& state, RunContext& context) override;
  void RunPasses(MainWindowState& state, RunContext& context, RunHost& host, PassLoop& loop) override;
  void EndRun(MainWindowState& state, RunContext& context, RunHost& host) override;

 private:
  const importer::InputTables* given_ = nullptr;
};

}  // namespace tallyfold::analysis
