#pragma once

// The window's engine: the memory engine's run, on every core, and at its end
// the working store as the store engine leaves it for the same inputs and
// seed: the two input tables and TempTable as the run left them, every
// RatioTable row, an empty IterationTable, and the last pass's YAxisTable and
// CoordinateTable rows. They are written in one transaction when the passes
// are over (done or stopped); then the connection closes, the store is
// compacted and a new connection opened, as after a store engine run. A failed
// run writes nothing: the store keeps what the run before left.

#include <cstdint>
#include <vector>

#include "analysis/MemoryEngine.h"

namespace tallyfold::analysis {

class StoredMemoryEngine : public Engine {
 public:
  // threads: 0 for every core, as MemoryEngine.
  explicit StoredMemoryEngine(unsigned threads = 0) : memory_(threads) {}

  bool KeepsStore() const override { return true; }
  void LoadPresences(MainWindowState& state, RunHost& host, const std::string& path) override;
  void LoadAreas(MainWindowState& state, RunHost& host, const std::string& path) override;
  void RenumberClasses(MainWindowState& state, RunHost& host) override;
  void BeginRun(MainWindowState& state, RunContext& context) override;
  std::int32_t BuildAreaAxis(MainWindowState& state, RunContext& context) override;
  void RunPasses(MainWindowState& state, RunContext& context, RunHost& host, PassLoop& loop) override;
  void EndRun(MainWindowState& state, RunContext& context, RunHost& host) override;

 private:
  void WriteStore(MainWindowState& state, const RunContext& context);

  MemoryEngine memory_;
  std::vector<double> ratios_;
  // The last written pass's sample: every point (pass 0) or its draws.
  bool lastAllPoints_ = true;
  std::vector<std::int32_t> lastDraws_;
};

}  // namespace tallyfold::analysis
